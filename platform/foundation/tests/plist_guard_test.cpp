/*
 * Checks the guard that measures a property list's raw bytes before libplist parses them.
 * plist_refusal returns nothing for an acceptable list and otherwise the reason as text. The tests
 * go through its limits on expanded values and on nesting, markup that makes nesting hard to
 * measure, and binary tables with bad references. The last test goes through read_plist_dictionary
 * to see that the reason reaches callers and that a modest list still reads correctly.
 */
#include "platform/foundation/internal/plist_guard.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/bundle_dictionary.hpp"
#include "platform/foundation/tests/binary_plist.hpp"

namespace platform::internal {
namespace {

using plist_testing::CraftedBinaryPlist;
using plist_testing::doubling_binary_plist;
using plist_testing::nested_binary_plist;
using plist_testing::nested_xml_plist;

// The tests compare the whole message and the limits are written out in it, so these two texts
// have to change along with the guard's.
const std::string kTooMany = "a property list that expands to more than 1000000 values";
const std::string kTooDeep = "a property list nested deeper than 512 levels";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

std::string xml(const std::string& body) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
}

// {"a": [s, s, ... s]}: `count` references to one string; 3 + `count` values.
std::string wide_binary_plist(std::uint64_t count) {
  // The dictionary, its key and the array are the three extra values. Objects are numbered as they
  // are added: key 0, shared string 1, array 2, dictionary 3.
  CraftedBinaryPlist plist;
  const auto key = plist.string("a");
  const auto shared = plist.string("s");
  return plist.bytes(
      plist.container(0xD, {key, plist.container(0xA, std::vector<std::uint64_t>(count, shared))}));
}

TEST(PlistGuard, BoundsTheValuesSharedReferencesExpandTo) {
  const std::string small = doubling_binary_plist(64);
  // Shows that the file itself is tiny, so a check on its size would not catch what it expands to.
  ASSERT_LT(small.size(), 320u);
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  // With n doublings there are 2^n - 1 arrays and 2^n leaves, plus the dictionary and its key, so
  // 2^(n+1) + 1 values: 524289 for 18 and 1048577 for 19. For 64 the total no longer fits in 64
  // bits, so a plain sum would wrap around.
  const Case cases[] = {
      {"300 bytes doubling 64 times", small, kTooMany},
      {"doubling 18 times: 524289 values", doubling_binary_plist(18), std::nullopt},
      {"doubling 19 times: 1048577 values", doubling_binary_plist(19), kTooMany},
      {"exactly the limit", wide_binary_plist(kMaxPlistNodes - 3), std::nullopt},
      {"one past the limit", wide_binary_plist(kMaxPlistNodes - 2), kTooMany},
      // XML shares nothing, but its elements are bounded alike (the plist element counts).
      {"XML at the limit", xml("<array>" + repeat("<true/>", kMaxPlistNodes - 2) + "</array>"),
       std::nullopt},
      {"XML past the limit", xml("<array>" + repeat("<true/>", kMaxPlistNodes - 1) + "</array>"),
       kTooMany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plist_refusal(c.bytes), c.refusal);
  }
}

TEST(PlistGuard, BoundsTheNestingOfBothForms) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  // The limit is 512 levels, but the builders' own outer levels count as well: one in the binary
  // form and two in XML, hence 511 and 510 as the last accepted arguments. The siblings case has
  // thousands of elements but little depth, so closing tags must lower the level again.
  const Case cases[] = {
      {"binary at the limit", nested_binary_plist(511), std::nullopt},
      {"binary past the limit", nested_binary_plist(512), kTooDeep},
      {"binary 200000 deep", nested_binary_plist(200'000), kTooDeep},
      {"XML at the limit", nested_xml_plist(510), std::nullopt},
      {"XML past the limit", nested_xml_plist(511), kTooDeep},
      {"XML 200000 deep, unclosed", nested_xml_plist(200'000, false), kTooDeep},
      {"XML siblings", xml("<array>" + repeat("<array><true/></array><dict/>", 2000) + "</array>"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plist_refusal(c.bytes), c.refusal);
  }
}

// Markup that hides nesting from a naive count of tags, and markup that only looks deep.
TEST(PlistGuard, MeasuresXmlNestingAsTheReaderSeesIt) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> refusal;
  };
  // Each pattern is repeated 600 times, beyond the limit of 512, so a refused case is one where
  // every round leaves one more array open. A closing tag counts only where it is real markup and
  // names the open element. In the accepted cases the 600 tags are comment or character data, or
  // are closed again in each round.
  const Case cases[] = {
      {"closing tags inside comments", xml(repeat("<array><!-- </array> -->", 600)), kTooDeep},
      {"closing tags inside CDATA",
       xml(repeat("<array><string><![CDATA[</array>]]></string>", 600)), kTooDeep},
      {"closing tags inside processing instructions", xml(repeat("<array><?x </array>?>", 600)),
       kTooDeep},
      {"closing tags naming another element", xml(repeat("<array></dict>", 600)), kTooDeep},
      {"\"/>\" inside an attribute", xml(repeat("<array a=\"/>\">", 600)), kTooDeep},
      {"tags cut short", xml(repeat("<array ", 600)), kTooDeep},
      {"tags inside a document type", "<!DOCTYPE plist " + repeat("<array>", 600) + ">", kTooDeep},
      {"an internal subset", "<!DOCTYPE plist [<!ENTITY a \"b\">]>" + xml("<dict/>"),
       "a property list whose document type has an internal subset"},
      {"opening tags inside comments", xml("<!--" + repeat("<array>", 600) + "--><dict/>"),
       std::nullopt},
      {"opening tags inside CDATA",
       xml("<string><![CDATA[" + repeat("<array>", 600) + "]]></string>"), std::nullopt},
      {"an unterminated comment", xml("<dict/><!--" + repeat("<array>", 600)), std::nullopt},
      {"the usual document type",
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/"
       "PropertyList-1.0.dtd\">" +
           xml(repeat("<dict><key>k</key><string>a&lt;b</string></dict>", 600)),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plist_refusal(c.text), c.refusal);
  }
}

TEST(PlistGuard, RefusesBinaryTablesThatPointAstray) {
  CraftedBinaryPlist cycle;
  cycle.add(0xA1, {0});  // an array holding itself
  CraftedBinaryPlist dangling;
  // The file has a single object, number 0, so the reference to 7 leads nowhere.
  dangling.add(0xA1, {7});
  CraftedBinaryPlist short_list;
  short_list.add(0xAF, {}, "\x11\xFF\xFF");  // claims 65535 references, holds none
  std::string bad_offset = wide_binary_plist(1);
  // The trailer takes the last 32 bytes and the offset table ends just before it, so this is the
  // final byte of the last object's offset. The changed value points past the end of the file.
  bad_offset[bad_offset.size() - 33] = '\x7F';  // the offset of the top object, the last
  struct Case {
    std::string name;
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"a cycle", cycle.bytes(0), "a binary property list with an object inside itself"},
      {"a missing object", dangling.bytes(0),
       "a malformed binary property list (object 0 refers to a missing object 7)"},
      {"references past the end", short_list.bytes(0),
       "a malformed binary property list (object 0 holds references past the end of the file)"},
      {"an object outside the file", bad_offset,
       "a malformed binary property list (object 3 lies outside the file)"},
      {"no trailer", "bplist00\xA0", "a malformed binary property list (its trailer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plist_refusal(c.bytes), c.refusal);
  }
}

// The readers share the guard: what it refuses never reaches libplist, and the reading says why.
TEST(PlistGuard, ReadingsCarryTheRefusal) {
  EXPECT_EQ(read_plist_dictionary(doubling_binary_plist(64)).problem, kTooMany);
  EXPECT_EQ(read_plist_dictionary(nested_xml_plist(200'000, false)).problem, kTooDeep);
  // Sharing alone is no reason to refuse: three doublings expand to just 17 values.
  const auto shared = read_plist_dictionary(doubling_binary_plist(3));
  // The dictionary is dereferenced next, so the test has to stop here if the reading failed, and
  // it prints the reason.
  ASSERT_TRUE(shared.dictionary) << shared.problem;
  // Three levels of arrays, each holding the one below twice.
  auto value = *shared.dictionary->get("a");
  // The mixed indexes go through both copies of the shared arrays, so either reference has to lead
  // to complete contents, down to the leaf.
  for (const std::size_t index : {1, 0, 1}) {
    const auto items = value.items();
    ASSERT_EQ(items.size(), 2u);
    value = items[index];
  }
  EXPECT_EQ(value.string(), "leaf");
}

}  // namespace
}  // namespace platform::internal

/*
 * Checks how property-list dictionaries are read: values by kind, text in XML and binary form, and
 * input that must read as nothing. Most tests write files into a temporary directory and read them
 * back through dictionary_with_contents_of_file; one goes through Bundle instead. Ordinary binary
 * files are made with libplist, while the plist_testing generators supply files that are small on
 * disk but huge when expanded, or nested very deeply.
 */
#include "platform/foundation/bundle_dictionary.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/tests/binary_plist.hpp"
#include "platform/os_log/os_log_capture.hpp"
#include "testing/bundle_tree.hpp"

namespace platform {
namespace {

using test_support::TemporaryDirectory;
using test_support::write_file;

// A value outside ASCII, to show that text survives both encodings byte for byte.
const std::string kNonAscii =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x91";

// The dictionary takes ownership of the string node, and binary_plist frees the dictionary, so
// nothing is left to release here.
std::string binary_plist_with_string(const std::string& key, const std::string& value) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  return platform::plist_testing::binary_plist(dict);
}

TEST(BundleDictionary, ReadsXmlValuesByKind) {
  TemporaryDirectory dir;
  write_file(
      dir / "Info.plist",
      test_support::xml_plist(test_support::string_entry("CFBundleIdentifier", "com.example.host") +
                              "<key>Count</key><integer>7</integer>"
                              "<key>Groups</key><array><string>a</string><true/></array>"));
  const auto dict = dictionary_with_contents_of_file((dir / "Info.plist").native());
  // Ends the test here on failure, as the lines below dereference the result.
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("CFBundleIdentifier")->string(), "com.example.host");
  EXPECT_EQ(dict->get("Count")->kind(), PlistValue::Kind::Integer);
  // A number is not converted to "7": string() answers only for values that are strings.
  EXPECT_EQ(dict->get("Count")->string(), std::nullopt);
  const auto items = dict->get("Groups")->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].string(), "a");
  EXPECT_EQ(items[1].kind(), PlistValue::Kind::Boolean);
  EXPECT_FALSE(dict->get("Missing"));
  // A lookup in a value that is not a dictionary finds nothing instead of failing.
  EXPECT_FALSE(dict->get("Count")->get("x"));
}

TEST(BundleDictionary, KeepsNonAsciiTextInXmlAndBinary) {
  TemporaryDirectory dir;
  write_file(dir / "xml.plist",
             test_support::xml_plist(test_support::string_entry("K", kNonAscii)));
  write_file(dir / "bin.plist", binary_plist_with_string("K", kNonAscii));
  for (const char* name : {"xml.plist", "bin.plist"}) {
    SCOPED_TRACE(name);
    const auto dict = dictionary_with_contents_of_file((dir / name).native());
    ASSERT_TRUE(dict);
    // The value mixes UTF-8 sequences of two, three and four bytes. A binary property list stores
    // such text as UTF-16, with a surrogate pair for the longest, so the reader has to convert it
    // back exactly.
    EXPECT_EQ(dict->get("K")->string(), kNonAscii);
  }
}

TEST(BundleDictionary, UnusableFilesReadAsNothing) {
  TemporaryDirectory dir;
  const std::string binary = binary_plist_with_string("K", "v");
  write_file(dir / "empty.plist", "");
  write_file(dir / "garbage.plist", "not a property list");
  write_file(dir / "unclosed.plist", "<?xml version=\"1.0\"?><plist><dict><key>K</key>");
  // Half the file keeps the leading magic but loses the trailer at the end, which says where the
  // offset table lies and how many objects there are.
  write_file(dir / "truncated.plist", binary.substr(0, binary.size() / 2));
  // Well-formed, but its top level is an array and not a dictionary.
  write_file(dir / "array.plist", "<?xml version=\"1.0\"?><plist><array/></plist>");
  std::filesystem::create_directories(dir / "directory.plist");
  for (const char* name : {"missing.plist", "empty.plist", "garbage.plist", "unclosed.plist",
                           "truncated.plist", "array.plist", "directory.plist"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dictionary_with_contents_of_file((dir / name).native()));
  }
}

// A file the readers refuse reads as nothing, and the log says which and why; a missing one, the
// usual case of optional files, is silent.
TEST(BundleDictionary, RefusedFilesReadAsNothingAndLogTheReason) {
  TemporaryDirectory dir;
  write_file(dir / "garbage.plist", "not a property list");
  // About 300 bytes on disk, because each level refers twice to the one below; copied out in full
  // it would be 2^65 + 1 values.
  write_file(dir / "doubling.plist", plist_testing::doubling_binary_plist(64));
  // Left unclosed on purpose: the expected reason is the depth and not the missing end tags, so
  // the reader must notice the depth before it reaches the end of the text.
  write_file(dir / "deep.plist", plist_testing::nested_xml_plist(200'000, false));
  std::filesystem::create_directories(dir / "directory.plist");
  // Starts once the files are written, so the records compared below come from the reads.
  const ScopedOsLogCapture capture;
  const std::string paths[] = {(dir / "missing.plist").native(), (dir / "garbage.plist").native(),
                               (dir / "doubling.plist").native(), (dir / "deep.plist").native(),
                               (dir / "directory.plist").native()};
  for (const auto& path : paths) {
    EXPECT_FALSE(dictionary_with_contents_of_file(path)) << path;
  }
  std::vector<OsLogRecord> expected;
  // paths[0], the missing file, has no entry here.
  for (const auto& [path, problem] : {
           std::pair{paths[1], "not a property list whose top level is a dictionary"},
           std::pair{paths[2], "a property list that expands to more than 1000000 values"},
           std::pair{paths[3], "a property list nested deeper than 512 levels"},
           std::pair{paths[4], "cannot be read"},
       }) {
    expected.push_back({"com.quorvalin.platform", "foundation", OsLogType::Error,
                        "Ignoring property list \"" + path + "\": " + problem});
  }
  // Compares the whole list: one record for each refused file, in reading order, so an extra
  // record for the missing file would fail the test too.
  EXPECT_EQ(capture.records(), expected);
}

// The information dictionary goes through the same reader: a hostile Info.plist leaves the bundle
// without information instead of exhausting memory.
TEST(BundleDictionary, BundleInformationIsBounded) {
  TemporaryDirectory dir;
  write_file(dir / "App.app/Contents/Info.plist", plist_testing::doubling_binary_plist(64));
  const auto bundle = Bundle::for_executable((dir / "App.app/Contents/MacOS/App").native());
  // "a" is the key that doubling_binary_plist writes, so finding a value would mean the file had
  // been accepted.
  EXPECT_FALSE(bundle.object_for_info_dictionary_key("a"));
}

TEST(BundleDictionary, DefaultValueIsAnEmptyDictionary) {
  // A default value can stand in where no dictionary was read: lookups work and find nothing.
  const PlistValue empty;
  EXPECT_EQ(empty.kind(), PlistValue::Kind::Dictionary);
  EXPECT_FALSE(empty.get("CFBundleIdentifier"));
}

}  // namespace
}  // namespace platform

// The PlistValue accessors the interface files and strings tables use.
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/foundation/bundle_dictionary.hpp"
#include "platform/foundation/tests/binary_plist.hpp"
#include "testing/bundle_tree.hpp"

namespace platform {
namespace {

std::string toBinary(const std::string& xml) {
  return platform::plist_testing::xml_to_binary_plist(xml);
}

// The loop holds the XML text and its binary conversion to the same expectations, so an accessor
// that depends on the form fails in one pass.
TEST(PlistValue, ReadsBooleansAndSizesInXmlAndBinaryForm) {
  const auto xml = test_support::xml_plist(
      "<key>zeta</key><true/><key>alpha</key><false/>"
      "<key>text</key><string>yes</string><key>list</key><array><true/><false/></array>");
  for (const auto& bytes : {xml, toBinary(xml)}) {
    SCOPED_TRACE(bytes.substr(0, 6));
    const auto root = dictionary_with_contents_of_data(bytes);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size(), 4u);
    EXPECT_EQ(root->get("list")->size(), 2u);
    // Only containers have a size: a string counts as 0, whatever its length.
    EXPECT_EQ(root->get("text")->size(), 0u);
    EXPECT_EQ(root->get("zeta")->boolean(), true);
    EXPECT_EQ(root->get("alpha")->boolean(), false);
    // Other kinds have no boolean.
    EXPECT_EQ(root->get("text")->boolean(), std::nullopt);
    EXPECT_EQ(root->boolean(), std::nullopt);
  }
  EXPECT_EQ(PlistValue().size(), 0u);
}

// "zeta" comes before "alphX" in the file, so a listing sorted by key would give "a" before "z"
// and fail.
TEST(PlistValue, ListsDictionaryValuesInTheFilesOrderEvenUnderAKeyWithANul) {
  const auto xml = test_support::xml_plist(
      "<key>zeta</key><string>z</string><key>alphX</key><string>a</string>"
      "<key>list</key><array><string>in</string></array>");
  auto binary = toBinary(xml);
  // Index 4 of "alphX" is the X, so the key becomes "alph" plus a NUL. The NUL goes in after
  // conversion because XML text can't carry one, and replacing one byte with one keeps the binary
  // form's lengths and offsets right.
  binary[binary.find("alphX") + 4] = '\0';
  for (const auto& bytes : {xml, binary}) {
    SCOPED_TRACE(bytes.substr(0, 6));
    const auto root = dictionary_with_contents_of_data(bytes);
    ASSERT_TRUE(root);
    const auto values = root->values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].string(), "z");
    EXPECT_EQ(values[1].string(), "a");
    // An array has no dictionary values; its elements come from items().
    EXPECT_TRUE(values[2].values().empty());
    EXPECT_EQ(values[2].items()[0].string(), "in");
  }
}

}  // namespace
}  // namespace platform

/*
 * Checks decode_base64 against two tables, one of texts that decode to known bytes and one of
 * texts that must be refused with an exact error. Padding may be left off, but what is written
 * must be canonical.
 */
#include <string>

#include <gtest/gtest.h>

#include "autofill_provider/messages/base64.hpp"

namespace autofill_provider {
namespace {

// Z is 25 and g is 32, so the 12 bits of "Zg" give 25 * 4 + 32 / 16 = 102, which is 'f', and the
// four bits left over are zero.
TEST(Base64, DecodesWithOrWithoutPadding) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zg", "f"},
      {"Zm8=", "fo"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg", "foob"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAECAwQFBgc=", std::string("\0\1\2\3\4\5\6\7", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bytes = decode_base64(c.text);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), c.expected);
  }
}

// Length is judged first, so "Zm9v\n" fails on length 5 and not on its newline. Leftover bits that
// are set are reported at the last symbol: h is 33, whose low four bits are 0001, so "Zh==" fails
// at offset 1.
TEST(Base64, RejectsWhatNoEncoderWrites) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"Z", "invalid base64 length 1"},
      {"Zm9vY", "invalid base64 length 5"},
      {"Zg=", "invalid base64 character at offset 2"},       // padding cut short
      {"Zg===", "invalid base64 length 5"},                  // padding past the group
      {"Z===", "invalid base64 character at offset 1"},      // three pads leave one symbol
      {"Zm9v====", "invalid base64 character at offset 4"},  // a whole group of padding
      {"=Zg=", "invalid base64 character at offset 0"},
      {"Zm 9", "invalid base64 character at offset 2"},
      {"Zm9v\n", "invalid base64 length 5"},
      {"Zm-_", "invalid base64 character at offset 2"},  // the URL-safe alphabet
      {"Zh==", "invalid base64 character at offset 1"},  // unused low bits set
      {"Zm9=", "invalid base64 character at offset 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bytes = decode_base64(c.text);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), c.error);
  }
}

}  // namespace
}  // namespace autofill_provider

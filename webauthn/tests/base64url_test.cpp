#include "webauthn/base64url.hpp"

#include <string>

#include <gtest/gtest.h>

namespace webauthn {
namespace {

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// RFC 4648's test vectors, plus the two characters that differ from standard base64.
TEST(Base64UrlTest, EncodesWithoutPaddingAndDecodesBack) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xFB, 0xFF}, "-_8"},
      {{0xFF, 0xFF, 0xBE}, "__--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_base64url(c.bytes), c.text);
    EXPECT_EQ(decode_base64url(c.text), c.bytes);
  }
}

TEST(Base64UrlTest, AcceptsPaddingThatCompletesTheLastGroup) {
  EXPECT_EQ(decode_base64url("Zg=="), bytes_of("f"));
  EXPECT_EQ(decode_base64url("Zm8="), bytes_of("fo"));
  EXPECT_EQ(decode_base64url("Zm9vYg=="), bytes_of("foob"));
}

TEST(Base64UrlTest, RefusesEverythingElse) {
  for (const std::string_view text : {
           "Z",         // a single character over
           "Zm9vY",     // likewise after a full group
           "Zg=",       // padding that does not complete the group
           "Zg===",     // too much padding
           "Zm9v====",  // padding after a complete group
           "Z===",      // padding around a single character
           "Zm+v",      // standard base64's '+'
           "Zm/v",      // standard base64's '/'
           "Zm9v Yg",   // whitespace
           "Zm9v\nYg",  // a line break
           "Zh",        // unused low bits set ("Zg" is the encoding of "f")
           "Zm9=",      // likewise with padding
           "Zg==Zg==",  // padding in the middle
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_base64url(text), std::nullopt);
  }
  EXPECT_EQ(decode_base64url(std::string_view("Zm9v\0", 5)), std::nullopt);
}

}  // namespace
}  // namespace webauthn

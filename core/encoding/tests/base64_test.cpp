/*
 * Checks the base64 encoder and decoder against each other and against fixed texts. The first test
 * compares known pairs in both directions; the second round-trips growing inputs through each
 * alphabet and padding form, then checks that symbols of the wrong alphabet are refused with their
 * offset.
 */
#include "core/encoding/base64.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace desktop_core::encoding {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// RFC 4648's vectors, and the two symbols where the alphabets differ, in each alphabet and form.
TEST(Base64, EncodesInEitherAlphabetWithOrWithoutPadding) {
  using enum Base64Alphabet;
  using enum Base64Padding;
  // The bytes fb ff bf split into 62, 63, 62, 63, the two values whose symbols differ between the
  // alphabets. With fb ff alone the last symbol is 60, '8', its two low bits zero.
  const struct {
    std::string bytes;
    Base64Alphabet alphabet;
    Base64Padding padding;
    std::string text;
  } cases[] = {
      {"", Standard, With, ""},
      {"f", Standard, With, "Zg=="},
      {"fo", Standard, With, "Zm8="},
      {"foo", Standard, With, "Zm9v"},
      {"foobar", Standard, With, "Zm9vYmFy"},
      {"f", Url, Without, "Zg"},
      {"foob", Url, Without, "Zm9vYg"},
      {"\xfb\xff\xbf", Standard, With, "+/+/"},
      {"\xfb\xff\xbf", Url, Without, "-_-_"},
      {"\xfb\xff", Url, With, "-_8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_base64(bytes_of(c.bytes), c.alphabet, c.padding), c.text);
    const auto decoded = decode_base64(c.text, c.alphabet);
    // Must stop the test on failure, because dereferencing a failed result breaks its
    // precondition.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, bytes_of(c.bytes));
  }
}

// Every length round-trips in both alphabets and forms; each alphabet refuses the other's two.
TEST(Base64, RoundTripsAndKeepsTheAlphabetsApart) {
  std::vector<std::uint8_t> bytes;
  for (int length = 0; length < 12; ++length) {
    for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url}) {
      for (const auto padding : {Base64Padding::With, Base64Padding::Without}) {
        const auto text = encode_base64(bytes, alphabet, padding);
        const auto decoded = decode_base64(text, alphabet);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes) << text;
      }
    }
    // Grown after the checks, so the first round covers empty input and the last one 11 bytes.
    bytes.push_back(static_cast<std::uint8_t>(0xF0 + length));
  }
  const auto standard = decode_base64("-_-_", Base64Alphabet::Standard);
  ASSERT_FALSE(standard);
  EXPECT_EQ(standard.error(), "invalid base64 character at offset 0");
  // 'Z' and 'm' belong to both alphabets, so the first refusal is at offset 2.
  const auto url = decode_base64("Zm+/", Base64Alphabet::Url);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "invalid base64 character at offset 2");
}

}  // namespace
}  // namespace desktop_core::encoding

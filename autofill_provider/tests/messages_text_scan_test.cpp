#include <string>

#include <gtest/gtest.h>

#include "autofill_provider/messages/text_scan.hpp"

namespace autofill_provider {
namespace {

constexpr bool is_special(unsigned char byte) {
  return byte >= 0x80 || needs_json_escape(byte);
}

// Every byte value at every place of two machine words, alone and right below each other byte
// value: a byte that borrows in the word arithmetic must neither hide nor be taken for its
// neighbour.
TEST(TextScan, FindsTheFirstByteThatNeedsEscapingOrIsNotAscii) {
  constexpr std::size_t kSize = 19;  // two words and a tail
  for (unsigned first = 0; first < 256; ++first) {
    for (std::size_t at = 0; at < kSize; ++at) {
      std::string text(kSize, 'a');
      text[at] = static_cast<char>(first);
      const std::size_t alone = is_special(static_cast<unsigned char>(first)) ? at : kSize;
      ASSERT_EQ(find_json_special(text, 0), alone) << "byte " << first << " at " << at;
      if (at + 1 == kSize) {
        continue;
      }
      for (unsigned second = 0; second < 256; ++second) {
        text[at + 1] = static_cast<char>(second);
        const std::size_t expected = alone != kSize                                   ? at
                                     : is_special(static_cast<unsigned char>(second)) ? at + 1
                                                                                      : kSize;
        ASSERT_EQ(find_json_special(text, 0), expected)
            << "bytes " << first << ", " << second << " at " << at;
      }
    }
  }
  EXPECT_EQ(find_json_special("\"abcdefghij\"", 1), 11u);
  EXPECT_EQ(find_json_special("", 0), 0u);
}

TEST(TextScan, TellsALoneSurrogateFromOtherIllFormedText) {
  const std::string words(21, 'w');  // the problem lies past the first machine words
  const struct {
    std::string text;
    TextProblem expected;
  } cases[] = {
      {"", TextProblem::None},
      {words + "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", TextProblem::None},
      {words + "\xED\x9F\xBF", TextProblem::None},           // U+D7FF, just below the surrogates
      {words + "\xED\xA0\x80", TextProblem::LoneSurrogate},  // U+D800, "\uD800" decoded
      {"\xED\xBC\x8C" + words, TextProblem::LoneSurrogate},  // U+DF0C, "\uDF0c" decoded
      {words + "\xED\xBF\xBF", TextProblem::LoneSurrogate},  // U+DFFF
      {words + "\xED\xA0", TextProblem::InvalidEncoding},    // cut short
      {words + "\xFF", TextProblem::InvalidEncoding},
      {words + "\xC0\xAF", TextProblem::InvalidEncoding},  // overlong
      {words + "\xC3", TextProblem::InvalidEncoding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8_problem(c.text), c.expected);
  }
}

TEST(TextScan, ClipsAtACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef"},
      {"abcd" + euro, 6, "abcd"},             // the cut falls on the euro's third byte
      {"abcde" + euro, 6, "abcde"},           // on its second
      {"abc" + euro + "x", 6, "abc" + euro},  // right after it
      {"ab\xF0\x9F\x98\x80x", 5, "ab"},       // inside a four-byte character
      {std::string(8, '\x80'), 6, std::string(6, '\x80')},  // not UTF-8: cut at the limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clip_text(c.text, c.limit), c.expected);
  }
}

}  // namespace
}  // namespace autofill_provider

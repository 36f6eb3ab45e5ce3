#pragma once
// Well-formed UTF-8, as the platform's string services accept it: no stray continuation bytes, no
// overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF, nothing cut short.
// Header-only and constexpr, so both halves of the process and every layer use this one check.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Length of the well-formed sequence starting at `bytes[at]` (1 to 4), or 0 if it is ill-formed.
// For an ill-formed one, `*maximal_subpart` (when given) is the length of its maximal subpart, at
// least 1: the bytes that one replacement character stands for.
constexpr std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at,
                                           std::size_t* maximal_subpart = nullptr) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  std::size_t subpart = 1;
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    second_high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    second_high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xBF;
    if (at + i >= bytes.size() || byte(i) < low || byte(i) > high) {
      length = 0;
      break;
    }
    subpart = i + 1;
  }
  if (maximal_subpart != nullptr) {
    *maximal_subpart = subpart;
  }
  return length;
}

// True when the three bytes at `at` encode a code point from U+D800 to U+DFFF: what a JSON
// escape such as "\uDC00" without its partner decodes to. They are ill-formed only for being a
// surrogate, which readers report apart from other bad bytes.
constexpr bool is_encoded_surrogate(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  return at + 3 <= bytes.size() && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
         byte(2) >= 0x80 && byte(2) <= 0xBF;
}

constexpr bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;  // ASCII runs need no table
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// character; a text within the limit is returned whole. A text that is not UTF-8 may be cut
// anywhere. Both halves cut long texts for their log lines with this.
constexpr std::string_view clip_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  // Step back over continuation bytes (10xxxxxx) to the start of the character the cut falls in.
  // A character has at most three of them; more means the text is not UTF-8.
  std::size_t end = limit;
  while (end > 0 && limit - end < 3 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  if ((static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) {
    end = limit;
  }
  return text.substr(0, end);
}

static_assert(is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
static_assert(!is_valid_utf8("\xC0\xAF") && !is_valid_utf8("\xED\xA0\x80") &&
              !is_valid_utf8("\xF4\x90\x80\x80") && !is_valid_utf8("\xE2\x82"));

}  // namespace platform

#pragma once
// Scans over the texts of the provider messages, eight bytes at a time: where the writer must
// stop copying a text as it stands, and whether a text the reader decoded is well-formed UTF-8.
//
// Messages carry texts of up to a megabyte; a check per byte cost the writer a third of such a
// message, so plain runs are skipped a machine word at a time and only the bytes that matter
// are looked at one by one. Header-only so that the loops inline into their callers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/utf8.hpp"

namespace autofill_provider {

namespace text_scan_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of the result is set for every byte of `word` that JSON requires
// escaped (a control character, '"', '\\') or that starts or continues a multi-byte character.
// The lowest flagged byte is always a true one (a borrow only runs upwards from a flagged byte),
// which is all the callers use.
inline std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t control = (word - kOnes * 0x20) & ~word;
  return (word | control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
         kHighBits;
}

// Index of the first byte in memory among those flagged in `mask`.
inline std::size_t first_flagged(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

inline constexpr bool kWordScan = std::endian::native == std::endian::little;

}  // namespace text_scan_detail

// True for the bytes JSON requires escaped inside a string.
constexpr bool needs_json_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

// The first index at or after `from` whose byte needs escaping or is not ASCII; `text.size()`
// when there is none.
inline std::size_t find_json_special(std::string_view text, std::size_t from) {
  using namespace text_scan_detail;
  std::size_t at = from;
  if constexpr (kWordScan) {
    for (; at + 8 <= text.size(); at += 8) {
      if (const std::uint64_t mask = special_bytes(load_word(text.data() + at))) {
        return at + first_flagged(mask);
      }
    }
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80 || needs_json_escape(byte)) {
      return at;
    }
  }
  return text.size();
}

// Why a text is not well-formed UTF-8. A lone surrogate is what an escape such as "\uDC00"
// without its partner decodes to; its three bytes are otherwise well-formed.
enum class TextProblem : std::uint8_t { None, LoneSurrogate, InvalidEncoding };

inline TextProblem utf8_problem(std::string_view text) {
  using namespace text_scan_detail;
  std::size_t at = 0;
  while (at < text.size()) {
    if constexpr (kWordScan) {
      if (at + 8 <= text.size() && (load_word(text.data() + at) & kHighBits) == 0) {
        at += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = platform::utf8_sequence_length(text, at);
    if (length == 0) {
      return platform::is_encoded_surrogate(text, at) ? TextProblem::LoneSurrogate
                                                      : TextProblem::InvalidEncoding;
    }
    at += length;
  }
  return TextProblem::None;
}

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// character; a text within the limit is returned whole. A text that is not UTF-8 may be cut
// anywhere.
constexpr std::string_view clip_text(std::string_view text, std::size_t limit) {
  return platform::clip_utf8(text, limit);
}

}  // namespace autofill_provider

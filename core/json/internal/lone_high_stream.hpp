#pragma once
// The text as the parser reads it under Texts::Report: byte for byte, except that the four hex
// digits of an escaped high surrogate without its low partner ("\ud800" followed by no escape
// "\u" or by one of another code point than U+DC00..U+DFFF) read as "DFFF". The parser refuses a
// lone high escape, failing the whole text, but lets a lone low one through; so both decode to a
// string that is not UTF-8, which the handler then reports as it reports any other, and the text is
// read on.
//
// Only backslashes are looked at one by one (found a run at a time with memchr); between them
// Peek and Take cost what the parser's own memory stream costs: one comparison. Offsets (Tell)
// are those of the text. Input only: the parser is never asked to write into it.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include <rapidjson/rapidjson.h>

namespace desktop_core::json::internal {

class LoneHighStream {
 public:
  using Ch = char;

  explicit LoneHighStream(std::string_view text)
      : begin_(text.data()), src_(begin_), end_(begin_ + text.size()) {
    stop_ = next_backslash(begin_);
  }

  RAPIDJSON_FORCEINLINE Ch Peek() const { return src_ != stop_ ? *src_ : at_stop(); }
  RAPIDJSON_FORCEINLINE Ch Take() { return src_ != stop_ ? *src_++ : take_at_stop(); }
  std::size_t Tell() const { return static_cast<std::size_t>(src_ - begin_); }

  // The output half of the stream concept, which a non-destructive parse never uses.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  static constexpr char kLowDigits[] = "DFFF";

  // What the stop position reads as: the end, one of the replaced digits, or a backslash.
  // Out of line: the parser inlines Peek and Take everywhere, and a stop is rare.
  [[gnu::noinline]] Ch at_stop() const {
    if (src_ == end_) {
      return '\0';
    }
    return digits_ != nullptr ? kLowDigits[src_ - digits_] : *src_;
  }

  [[gnu::noinline]] Ch take_at_stop() {
    if (src_ == end_) {
      return '\0';
    }
    const Ch c = at_stop();
    const char* const here = src_++;
    if (digits_ != nullptr) {
      if (src_ < digits_ + 4) {
        stop_ = src_;
        return c;
      }
      digits_ = nullptr;
    } else if (here != escaped_) {
      // A backslash that begins an escape (not the second of "\\"): src_ is the escaped
      // character, which a following backslash, if any, then is.
      escaped_ = src_;
      if (is_lone_high(src_)) {
        digits_ = src_ + 1;
        stop_ = digits_;
        return c;
      }
    }
    stop_ = next_backslash(src_);
    return c;
  }

  const char* next_backslash(const char* from) const {
    const void* found = std::memchr(from, '\\', static_cast<std::size_t>(end_ - from));
    return found != nullptr ? static_cast<const char*>(found) : end_;
  }

  // True when `u` starts "uXXXX" with XXXX from D800 to DBFF and what follows is not an escape
  // "\\uYYYY" with YYYY from DC00 to DFFF. An escape "\\u" whose digits are no hex digits is left
  // as it stands, so that the parser refuses it as it does after any high surrogate.
  bool is_lone_high(const char* u) const {
    const std::optional<unsigned> high = hex_after(u);
    if (!high || *high < 0xD800 || *high > 0xDBFF) {
      return false;
    }
    if (end_ - u < 7 || u[5] != '\\' || u[6] != 'u') {
      return true;
    }
    const std::optional<unsigned> next = hex_after(u + 6);
    return next && (*next < 0xDC00 || *next > 0xDFFF);
  }

  // The value of the four hex digits after the 'u' at `u`, when it is one and they are.
  std::optional<unsigned> hex_after(const char* u) const {
    if (end_ - u < 5 || *u != 'u') {
      return std::nullopt;
    }
    unsigned value = 0;
    for (int i = 1; i <= 4; ++i) {
      const char d = u[i];
      const int digit = d >= '0' && d <= '9'   ? d - '0'
                        : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
      if (digit < 0) {
        return std::nullopt;
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  }

  const char* const begin_;
  const char* src_;
  const char* const end_;
  const char* stop_;               // the next position that needs a look: see at_stop
  const char* escaped_ = nullptr;  // the character after the last escaping backslash
  const char* digits_ = nullptr;   // the first of the four digits read as "DFFF", while read
};

}  // namespace desktop_core::json::internal

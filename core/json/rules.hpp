#pragma once
// The words the strict JSON reader (reader.hpp) and its callers share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace desktop_core::json {

// What a member name given twice in one object means.
enum class Duplicates : std::uint8_t {
  Refuse,    // the text is refused, whichever object at whatever depth holds the pair
  LastWins,  // both stay; the last one counts
};

// What a string or name that decodes to no text means: an escaped low surrogate without its
// partner ("\udc00"), which the parser lets through (it refuses a lone high one itself).
enum class Texts : std::uint8_t {
  Refuse,     // the text is refused
  Unchecked,  // the caller checks the strings it uses
  // The text is read on, and the first such string or name outside Rules::unchecked_member is
  // reported beside the value (IllFormedText), for a reader that must still learn what the text
  // says, such as which request an answer is for. Raw bytes that are not UTF-8 count too, and a
  // lone high escape reads as the lone low U+DFFF, so that a string holding either decodes to no
  // text, as a lone low escape does, and whoever uses it refuses it.
  Report,
};

// Why a text was refused, or why a string is no text.
enum class Problem : std::uint8_t {
  NotJson,
  TooDeep,
  DuplicateMember,
  LoneSurrogate,
  InvalidEncoding
};

// Under Texts::Report: the first string or name outside the member left to the caller that decodes
// to no UTF-8 text. `problem` is LoneSurrogate (its first bad sequence is an encoded surrogate,
// what an escape without its partner decodes to) or InvalidEncoding; `offset` is just past the
// string's closing quote.
struct IllFormedText {
  Problem problem = Problem::InvalidEncoding;
  std::size_t offset = 0;
};

// Deep enough for every message of this system (the deepest, WebAuthn options in a host message,
// nest six levels), far below what the stack or the heap would notice.
inline constexpr unsigned kDefaultMaxDepth = 64;

// For a reader whose input cannot reach anything recursive: only the input's size bounds it.
inline constexpr unsigned kNoDepthLimit = ~0u;

struct Rules {
  Duplicates duplicates = Duplicates::Refuse;
  unsigned max_depth = kDefaultMaxDepth;
  Texts texts = Texts::Refuse;
  // Under Texts::Report: the member whose value, and all within it, is left to the caller's own
  // checks, named from the root down through objects ({"value", "Ok"}: the member "Ok" of the
  // object that is the member "value" of the root object). Empty: none. The names must outlive
  // the read.
  std::span<const std::string_view> unchecked_member = {};
};

}  // namespace desktop_core::json

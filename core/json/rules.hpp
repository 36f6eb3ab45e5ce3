#pragma once
// The words the strict JSON reader (reader.hpp) and its callers share.

#include <cstdint>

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
};

// Why a text was refused.
enum class Problem : std::uint8_t { NotJson, TooDeep, DuplicateMember, LoneSurrogate };

// Deep enough for every message of this system (the deepest, WebAuthn options in a host message,
// nest six levels), far below what the stack or the heap would notice.
inline constexpr unsigned kDefaultMaxDepth = 64;

// For a reader whose input cannot reach anything recursive: only the input's size bounds it.
inline constexpr unsigned kNoDepthLimit = ~0u;

struct Rules {
  Duplicates duplicates = Duplicates::Refuse;
  unsigned max_depth = kDefaultMaxDepth;
  Texts texts = Texts::Refuse;
};

}  // namespace desktop_core::json

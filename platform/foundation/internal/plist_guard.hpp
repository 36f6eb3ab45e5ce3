#pragma once
// The shape check every property-list reader runs before handing bytes to libplist.
//
// libplist copies a binary object once for every reference to it, so a few hundred bytes whose
// objects each hold the previous one twice expand exponentially; and it frees its trees
// recursively, so a tree nested a few ten thousand levels deep overflows the stack. The check
// measures what libplist would build, from the bytes alone and without recursion, and refuses
// what is too large or too deep.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.hpp"

namespace platform::internal {

// The most values a property list may expand to (every dictionary key counts as one).
inline constexpr std::uint64_t kMaxPlistNodes = 1'000'000;
// The deepest a property list may nest, leaves included; an XML one counts its elements (the
// plist element too). Far above any bundle file, far below what exhausts a thread's stack.
inline constexpr std::size_t kMaxPlistDepth = 512;

// Why `bytes` must not reach libplist, as a phrase naming the fault ("a property list that expands
// to more than 1000000 values"), or nothing when they may. A binary property list is refused
// when its top object expands to more than kMaxPlistNodes values, nests deeper than
// kMaxPlistDepth, holds itself, or its trailer, offset table or object references point outside
// the file; an XML one when it has more than kMaxPlistNodes elements, they nest deeper than
// kMaxPlistDepth or its document type has an internal subset. Thread-safe.
PLATFORM_EXPORT std::optional<std::string> plist_refusal(std::string_view bytes);

// The two halves of plist_refusal, for bytes of that form (in the library only).
std::optional<std::string> binary_plist_refusal(std::string_view bytes);
std::optional<std::string> xml_plist_refusal(std::string_view text);

}  // namespace platform::internal

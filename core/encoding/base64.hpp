#pragma once
// Base64 (RFC 4648) in both of its alphabets: the standard one ('+', '/'), in which the desktop
// protocol's JSON carries byte strings as text, and base64url ('-', '_'), WebAuthn's.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding/result.hpp"

namespace desktop_core::encoding {

enum class Base64Alphabet { Standard, Url };
enum class Base64Padding { With, Without };  // the '=' that completes the last group of four

std::string encode_base64(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding);

// Accepts the empty text, and text with or without the padding that completes the last group of
// four. Refuses anything else, so that every accepted text is the one encoding of its bytes:
// characters outside the alphabet (whitespace and the other alphabet's two included), a length
// that leaves a single character over ("invalid base64 length N", N the text's length), and a
// last character whose unused low bits are not zero ("invalid base64 character at offset I").
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64Alphabet alphabet);

}  // namespace desktop_core::encoding

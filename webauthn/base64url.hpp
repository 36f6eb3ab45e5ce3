#pragma once
// Base64url (RFC 4648 section 5), the encoding of every byte string in WebAuthn's JSON forms.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/authentication_services/credential_identities.hpp"

namespace webauthn {

using Bytes = platform::Bytes;

// The alphabet's '-' and '_', without padding, as browsers write it.
std::string encode_base64url(std::span<const std::uint8_t> bytes);

// Accepts text with or without the '=' padding that completes the last group of four, and the
// empty text. Refuses anything else: characters outside the alphabet (whitespace, '+', '/'
// included), a length that leaves a single character over, and a last character whose unused low
// bits are not zero, so that every accepted text is the one encoding of its bytes.
std::optional<Bytes> decode_base64url(std::string_view text);

}  // namespace webauthn

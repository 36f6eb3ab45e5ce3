#pragma once
// The client data a browser collects for a ceremony (CollectedClientData), serialised the way
// browsers do, and its SHA-256, which is all that the authenticator sees of it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webauthn/base64url.hpp"
#include "webauthn/origin.hpp"

namespace webauthn {

enum class CeremonyType : std::uint8_t { Create, Get };

// "webauthn.create" or "webauthn.get".
std::string_view ceremony_type_name(CeremonyType type);

// The clientDataJSON bytes, with the members in this order and no whitespace:
//   {"type":"webauthn.create","challenge":"<base64url>","origin":"https://example.com",
//    "crossOrigin":false}
// With `top_origin` (a frame that is not same-origin with all its ancestors, inside a page of
// that origin) "crossOrigin" is true and "topOrigin" follows it, as browsers write them:
//   ...,"origin":"https://sign-in.example.com","crossOrigin":true,"topOrigin":"https://shop.example"}
// Texts are escaped as browsers escape them: '"' and '\' with a backslash, other characters
// below U+0020 as \u00xx, everything else as it is.
std::string client_data_json(CeremonyType type, std::span<const std::uint8_t> challenge,
                             const Origin& origin,
                             const std::optional<Origin>& top_origin = std::nullopt);

// SHA-256 of `data` (OpenSSL); 32 bytes.
Bytes sha256(std::span<const std::uint8_t> data);
Bytes sha256(std::string_view data);

}  // namespace webauthn

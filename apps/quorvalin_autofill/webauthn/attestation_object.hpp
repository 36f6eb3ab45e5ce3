#pragma once
// The attestation object of a registration: one CBOR map with the text keys "fmt" (a text),
// "attStmt" (a map, its content up to the format) and "authData" (a byte string).

#include <cstdint>
#include <span>
#include <string>

#include "apps/quorvalin_autofill/webauthn/base64url.hpp"
#include "apps/quorvalin_autofill/webauthn/result.hpp"

namespace quorvalin_autofill::webauthn {

struct AttestationObject {
  std::string format;
  Bytes authenticator_data;
};

// Reads `bytes` whole. A missing, duplicated or mistyped key, indefinite-length strings and bytes
// after the map are refused, with a text naming the key.
Result<AttestationObject> read_attestation_object(std::span<const std::uint8_t> bytes);

}  // namespace quorvalin_autofill::webauthn

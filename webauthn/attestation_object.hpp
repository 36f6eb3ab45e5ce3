#pragma once
// The attestation object of a registration: one CBOR map with the text keys "fmt" (a text),
// "attStmt" (a map, its content up to the format) and "authData" (a byte string).

#include <cstdint>
#include <span>
#include <string>

#include "webauthn/base64url.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

// The encoding of the empty map, the statement of the "none" format.
inline const Bytes kNoneAttestationStatement = {0xA0};

struct AttestationObject {
  std::string format;
  Bytes statement = kNoneAttestationStatement;  // the `attStmt` map's CBOR encoding
  Bytes authenticator_data;

  friend bool operator==(const AttestationObject&, const AttestationObject&) = default;
};

// The CBOR map of `object`, keys in CTAP2's canonical order ("fmt", "attStmt", "authData"), which
// read_attestation_object reads back into the same value.
// REQUIRES: `statement` is the encoding of one CBOR map.
Bytes write_attestation_object(const AttestationObject& object);

// Reads `bytes` whole. A missing, duplicated or mistyped key, indefinite-length strings and bytes
// after the map are refused, with a text naming the key.
Result<AttestationObject> read_attestation_object(std::span<const std::uint8_t> bytes);

}  // namespace webauthn

#pragma once
// The WebAuthn attestation object of a new credential, in the "none" attestation format.

#include <span>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

// CBOR {"fmt": "none", "attStmt": {}, "authData": authenticator_data}, keys in canonical order.
Bytes none_attestation_object(std::span<const std::uint8_t> authenticator_data);

}  // namespace quorvalin_desktop

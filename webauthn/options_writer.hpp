#pragma once
// Writing options back in their JSON forms, so that options made here (the quick try's) can be
// handed to a relying party's verifier, and the quick-try options themselves.

#include <string>

#include "webauthn/options.hpp"
#include "webauthn/origin.hpp"

namespace webauthn {

// Compact PublicKeyCredentialCreationOptionsJSON / PublicKeyCredentialRequestOptionsJSON that
// read_creation_options / read_request_options read back into the same value. Absent optional
// members (rp.id, rpId) are left out.
std::string write_creation_options(const CreationOptions& options);
std::string write_request_options(const RequestOptions& options);

// The registration a relying party at `origin` typically asks for: a random 32-byte challenge, a
// random 32-byte user id, the origin's host as rp id and rp name, `user_name` as name and
// display name, ES256 (-7) then Ed25519 (-8), user verification preferred, nothing excluded.
// Throws std::runtime_error when the system's random source fails.
CreationOptions make_creation_options(const Origin& origin, const std::string& user_name);

// A discoverable sign-in at `origin`: a random 32-byte challenge, the origin's host as rp id,
// no allowed credentials, user verification preferred.
RequestOptions make_request_options(const Origin& origin);

}  // namespace webauthn

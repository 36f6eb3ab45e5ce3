#pragma once
// Reading a relying party's WebAuthn options in their JSON forms, as a browser's
// PublicKeyCredential.parseCreationOptionsFromJSON / parseRequestOptionsFromJSON would, but
// strictly: a member the browser side uses must have its type, occur once and, for byte strings,
// be base64url. Members it does not use are ignored. Each error text names the member, e.g.
//   missing member `challenge`          `user.id` is not base64url
//   duplicate member `rp.id`            `pubKeyCredParams[1].alg` must be a 32-bit integer

#include <string_view>

#include <rapidjson/document.h>

#include "webauthn/options.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

// PublicKeyCredentialCreationOptionsJSON. Required: `challenge` (not empty), `rp`, `user` with
// `id` (1 to 64 bytes) and `name`, and `pubKeyCredParams`, whose entries of a type other than
// "public-key" are skipped (an empty list means ES256 and RS256; a list of only other types is
// refused). Optional: `rp.name`, `rp.id`, `user.displayName`, `excludeCredentials` (entries of
// type "public-key" are kept), `authenticatorSelection.userVerification`, whose unknown values
// count as "preferred", as WebAuthn tells browsers to treat them.
Result<CreationOptions> read_creation_options(std::string_view json);

// PublicKeyCredentialRequestOptionsJSON. Required: `challenge`. Optional: `rpId`,
// `allowCredentials`, `userVerification`, read as above.
Result<RequestOptions> read_request_options(std::string_view json);

// The same, for options a caller has already read with the strict reader
// (core/json/reader.hpp), such as those inside a message: no second parse.
Result<CreationOptions> creation_options_from(const rapidjson::Value& options);
Result<RequestOptions> request_options_from(const rapidjson::Value& options);

}  // namespace webauthn

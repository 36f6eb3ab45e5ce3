#pragma once
// The JSON a browser's PublicKeyCredential.toJSON() gives a relying party for the credential the
// system returned: RegistrationResponseJSON and AuthenticationResponseJSON, compact, byte strings
// in base64url without padding.

#include <string>
#include <string_view>

#include "platform/authentication_services/credentials.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

// {"id","rawId","type":"public-key","response":{"clientDataJSON","attestationObject",
//  "authenticatorData","transports":["internal","hybrid"],"publicKeyAlgorithm","publicKey"},
//  "authenticatorAttachment":"platform","clientExtensionResults":{}}
// `authenticatorData`, the algorithm and `publicKey` (SubjectPublicKeyInfo DER) come from the
// attestation object. Fails when it cannot be read, carries no attested credential data, names a
// credential id other than the credential's own, or holds a key of another algorithm than ES256
// and EdDSA.
Result<std::string> registration_response_json(
    std::string_view client_data_json, const platform::ASPasskeyRegistrationCredential& credential);

// {"id","rawId","type":"public-key","response":{"clientDataJSON","authenticatorData",
//  "signature","userHandle"},"authenticatorAttachment":"platform","clientExtensionResults":{}}
// `userHandle` is left out when the credential's is empty, as browsers leave out a null one.
std::string authentication_response_json(std::string_view client_data_json,
                                         const platform::ASPasskeyAssertionCredential& credential);

}  // namespace webauthn

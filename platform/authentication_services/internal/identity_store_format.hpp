#pragma once
// The credential identity store's file: one JSON object per provider,
//   {"version":1,"provider":"<bundle id>","identities":[{"relyingParty":"example.com",
//    "userName":"alice","credentialID":"<hex>","userHandle":"<hex>","recordIdentifier":"..."}]}
// recordIdentifier is left out when the identity has none. Byte strings are lower-case hex.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/authentication_services/credential_identities.hpp"

namespace platform::authentication_services_internal {

using Identities = std::vector<ASPasskeyCredentialIdentity>;

inline constexpr int kIdentityStoreVersion = 1;

std::string encode_identity_store(std::string_view provider, const Identities& identities);

// The identities of a store file of `provider`, or what is wrong with it (not JSON, another
// version or provider, a member missing or of the wrong type, a byte string that is not hex).
std::variant<Identities, std::string> decode_identity_store(std::string_view provider,
                                                            std::string_view bytes);

}  // namespace platform::authentication_services_internal

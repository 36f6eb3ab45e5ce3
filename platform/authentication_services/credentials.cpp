/*
 * Moves the parts of a finished registration or sign-in into their result objects; lengths and
 * contents are stored as given.
 */
#include "platform/authentication_services/credentials.hpp"

#include <utility>

namespace platform {

// The parameters are taken by value and moved on, so a caller that passes temporaries or moved
// vectors pays for no copy of the byte data.
ASPasskeyRegistrationCredential::ASPasskeyRegistrationCredential(std::string relyingParty,
                                                                 Bytes clientDataHash,
                                                                 Bytes credentialID,
                                                                 Bytes attestationObject)
    : relying_party_(std::move(relyingParty)),
      client_data_hash_(std::move(clientDataHash)),
      credential_id_(std::move(credentialID)),
      attestation_object_(std::move(attestationObject)) {}

// The user handle comes first here, whereas the registration constructor starts with the relying
// party. Each initializer reads its own parameter alone, so no move can empty a value that another
// one needs.
ASPasskeyAssertionCredential::ASPasskeyAssertionCredential(Bytes userHandle,
                                                           std::string relyingParty,
                                                           Bytes signature, Bytes clientDataHash,
                                                           Bytes authenticatorData,
                                                           Bytes credentialID)
    : user_handle_(std::move(userHandle)),
      relying_party_(std::move(relyingParty)),
      signature_(std::move(signature)),
      client_data_hash_(std::move(clientDataHash)),
      authenticator_data_(std::move(authenticatorData)),
      credential_id_(std::move(credentialID)) {}

}  // namespace platform

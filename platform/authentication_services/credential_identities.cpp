/*
 * Moves the constructor arguments of the two concrete identities into their members and hands the
 * record identifier up to the base; nothing is validated or normalised on the way.
 */
#include "platform/authentication_services/credential_identities.hpp"

#include <utility>

namespace platform {

// The base has no other virtual function, so its definition here settles which source file the
// class's vtable belongs to.
ASCredentialIdentity::~ASCredentialIdentity() = default;

ASPasswordCredentialIdentity::ASPasswordCredentialIdentity(
    ASCredentialServiceIdentifier serviceIdentifier, std::string user,
    std::optional<std::string> recordIdentifier)
    : ASCredentialIdentity(std::move(recordIdentifier)),
      service_identifier_(std::move(serviceIdentifier)),
      user_(std::move(user)) {}

ASPasskeyCredentialIdentity::ASPasskeyCredentialIdentity(
    std::string relyingPartyIdentifier, std::string userName, Bytes credentialID, Bytes userHandle,
    std::optional<std::string> recordIdentifier)
    : ASCredentialIdentity(std::move(recordIdentifier)),
      relying_party_identifier_(std::move(relyingPartyIdentifier)),
      user_name_(std::move(userName)),
      credential_id_(std::move(credentialID)),
      user_handle_(std::move(userHandle)) {}

}  // namespace platform

/*
 * Results of the two passkey operations: one type for a newly registered passkey, one for a
 * signature made with an existing one. A provider builds one of them and passes it, as a shared
 * pointer to const, to the matching complete call of the extension context, which keeps it as the
 * outcome of the request.
 */
#pragma once
// AuthenticationServices: the passkey credentials a provider hands back to the system. Immutable.

#include <string>

#include "platform/authentication_services/credential_identities.hpp"
#include "platform/export.hpp"

namespace platform {

// ASPasskeyRegistrationCredential (initWithRelyingParty:clientDataHash:credentialID:
// attestationObject:).
class PLATFORM_EXPORT ASPasskeyRegistrationCredential {
 public:
  // The last three arguments share a type, so the compiler does not catch a wrong order.
  ASPasskeyRegistrationCredential(std::string relyingParty, Bytes clientDataHash,
                                  Bytes credentialID, Bytes attestationObject);
  const std::string& relyingParty() const { return relying_party_; }
  const Bytes& clientDataHash() const { return client_data_hash_; }
  const Bytes& credentialID() const { return credential_id_; }
  // In WebAuthn this CBOR object contains the authenticator data, which is why registration has no
  // separate field for it.
  const Bytes& attestationObject() const { return attestation_object_; }

 private:
  std::string relying_party_;
  Bytes client_data_hash_;
  Bytes credential_id_;
  Bytes attestation_object_;
};

// ASPasskeyAssertionCredential (initWithUserHandle:relyingParty:signature:clientDataHash:
// authenticatorData:credentialID:).
class PLATFORM_EXPORT ASPasskeyAssertionCredential {
 public:
  ASPasskeyAssertionCredential(Bytes userHandle, std::string relyingParty, Bytes signature,
                               Bytes clientDataHash, Bytes authenticatorData, Bytes credentialID);
  const Bytes& userHandle() const { return user_handle_; }
  const std::string& relyingParty() const { return relying_party_; }
  // Under WebAuthn it is computed over `authenticatorData` followed by `clientDataHash`; the three
  // must come from the same signing, or verification fails.
  const Bytes& signature() const { return signature_; }
  const Bytes& clientDataHash() const { return client_data_hash_; }
  const Bytes& authenticatorData() const { return authenticator_data_; }
  const Bytes& credentialID() const { return credential_id_; }

 private:
  Bytes user_handle_;
  std::string relying_party_;
  Bytes signature_;
  Bytes client_data_hash_;
  Bytes authenticator_data_;
  Bytes credential_id_;
};

}  // namespace platform

/*
 * Carries what the system asks of a provider: a request base that shares ownership of a const
 * identity, its password and passkey forms, and a separate parameters object for a sign-in where
 * the provider offers a list. The constructors take all the data, and the accessors return
 * references into the object, so a reader must keep the object alive or copy what it needs.
 */
#pragma once
// AuthenticationServices: the requests the system hands a credential provider, and the relying
// party's parameters of a passkey sign-in. Immutable values, safe to share between threads.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/authentication_services/credential_identities.hpp"
#include "platform/export.hpp"

namespace platform {

// ASAuthorizationPublicKeyCredentialUserVerificationPreference: a text constant.
using ASAuthorizationPublicKeyCredentialUserVerificationPreference = std::string;
// The preference type is std::string, so == against these constants compares text. The type also
// admits values outside these three, and code that branches on it needs a fallback.
inline constexpr const char* ASAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred =
    "preferred";
inline constexpr const char* ASAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired =
    "required";
inline constexpr const char*
    ASAuthorizationPublicKeyCredentialUserVerificationPreferenceDiscouraged = "discouraged";

// ASCOSEAlgorithmIdentifier.
using ASCOSEAlgorithmIdentifier = std::int64_t;

// ASAuthorizationPlatformPublicKeyCredentialDescriptor: a credential named by the relying party.
struct ASAuthorizationPlatformPublicKeyCredentialDescriptor {
  // The wrapper keeps excluded credentials apart from the bare Bytes of an allow list: the two
  // vectors have different types and cannot be passed for each other.
  Bytes credentialID;
};

// ASCredentialRequest: the base of a credential request.
class PLATFORM_EXPORT ASCredentialRequest {
 public:
  virtual ~ASCredentialRequest();
  // Null when the request was built with a null identity; description() then prints
  // "identity=none". Copy the pointer to keep the identity beyond the life of the request.
  const std::shared_ptr<const ASCredentialIdentity>& credentialIdentity() const {
    return identity_;
  }
  // The debug form, as `%@` shows the request.
  virtual std::string description() const = 0;

 protected:
  explicit ASCredentialRequest(std::shared_ptr<const ASCredentialIdentity> identity)
      : identity_(std::move(identity)) {}

 private:
  // Points to const, so several requests and threads can share one identity without copying it.
  std::shared_ptr<const ASCredentialIdentity> identity_;
};

// ASPasswordCredentialRequest.
class PLATFORM_EXPORT ASPasswordCredentialRequest final : public ASCredentialRequest {
 public:
  // Accepts the base type, so the compiler does not insist on a password identity; description()
  // reports whichever kind it finds.
  explicit ASPasswordCredentialRequest(std::shared_ptr<const ASCredentialIdentity> identity);
  std::string description() const override;
};

// ASPasskeyCredentialRequest: a registration or an assertion of a passkey.
class PLATFORM_EXPORT ASPasskeyCredentialRequest final : public ASCredentialRequest {
 public:
  ASPasskeyCredentialRequest(
      std::shared_ptr<const ASCredentialIdentity> identity, Bytes clientDataHash,
      ASAuthorizationPublicKeyCredentialUserVerificationPreference userVerificationPreference,
      std::vector<ASCOSEAlgorithmIdentifier> supportedAlgorithms,
      std::vector<ASAuthorizationPlatformPublicKeyCredentialDescriptor> excludedCredentials = {});

  // In WebAuthn an assertion signature covers the authenticator data followed by this hash, so it
  // has to be used byte for byte.
  const Bytes& clientDataHash() const { return client_data_hash_; }
  const ASAuthorizationPublicKeyCredentialUserVerificationPreference& userVerificationPreference()
      const {
    return user_verification_preference_;
  }
  // COSE numbers, for example -7 for ES256, kept in the order given.
  const std::vector<ASCOSEAlgorithmIdentifier>& supportedAlgorithms() const {
    return supported_algorithms_;
  }
  // Available from macOS 15.0; callers check the system version first.
  const std::vector<ASAuthorizationPlatformPublicKeyCredentialDescriptor>& excludedCredentials()
      const {
    return excluded_credentials_;
  }
  std::string description() const override;

 private:
  Bytes client_data_hash_;
  ASAuthorizationPublicKeyCredentialUserVerificationPreference user_verification_preference_;
  std::vector<ASCOSEAlgorithmIdentifier> supported_algorithms_;
  std::vector<ASAuthorizationPlatformPublicKeyCredentialDescriptor> excluded_credentials_;
};

// ASPasskeyCredentialRequestParameters: a relying party's sign-in request.
class PLATFORM_EXPORT ASPasskeyCredentialRequestParameters {
 public:
  ASPasskeyCredentialRequestParameters(
      std::string relyingPartyIdentifier, Bytes clientDataHash,
      ASAuthorizationPublicKeyCredentialUserVerificationPreference userVerificationPreference,
      std::vector<Bytes> allowedCredentials);

  // Stored directly, because this type has no identity object to read it from.
  const std::string& relyingPartyIdentifier() const { return relying_party_identifier_; }
  const Bytes& clientDataHash() const { return client_data_hash_; }
  const ASAuthorizationPublicKeyCredentialUserVerificationPreference& userVerificationPreference()
      const {
    return user_verification_preference_;
  }
  // In WebAuthn an empty allow list does not forbid every credential: it leaves the choice open to
  // any discoverable one of the relying party.
  const std::vector<Bytes>& allowedCredentials() const { return allowed_credentials_; }

 private:
  std::string relying_party_identifier_;
  Bytes client_data_hash_;
  ASAuthorizationPublicKeyCredentialUserVerificationPreference user_verification_preference_;
  std::vector<Bytes> allowed_credentials_;
};

}  // namespace platform

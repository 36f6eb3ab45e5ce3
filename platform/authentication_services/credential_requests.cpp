/*
 * Builds the request objects and renders them as one line of debug text. The constructors move
 * their arguments into place without checking them. Each description() gives the class name and
 * then the identity, whose concrete type describe_identity finds at run time; a passkey request
 * adds its verification preference, its algorithms and a count of excluded credentials.
 */
#include "platform/authentication_services/credential_requests.hpp"

#include <string>
#include <utility>

#include "platform/authentication_services/internal/log_text.hpp"

namespace platform {
namespace {

using authentication_services_internal::printable;

// Who the request is for, without secret material: no hashes, handles or credential IDs.
std::string describe_identity(const ASCredentialIdentity* identity) {
  // dynamic_cast of a null pointer gives null, so a missing identity falls through both tests to
  // the last return. The order of the tests does not matter, since the two classes are final and
  // neither derives from the other.
  if (const auto* passkey = dynamic_cast<const ASPasskeyCredentialIdentity*>(identity)) {
    return "rp=" + printable(passkey->relyingPartyIdentifier()) +
           " user=" + printable(passkey->userName());
  }
  if (const auto* password = dynamic_cast<const ASPasswordCredentialIdentity*>(identity)) {
    return "service=" + printable(password->serviceIdentifier().identifier) +
           " user=" + printable(password->user());
  }
  // "other" stands for a subclass that has no branch above; a new identity type prints this way
  // until it gets one.
  return identity == nullptr ? "identity=none" : "identity=other";
}

// Keeps the order of the list: {-7, -257} gives "[-7, -257]", and an empty list gives "[]".
std::string describe_algorithms(const std::vector<ASCOSEAlgorithmIdentifier>& algorithms) {
  std::string text = "[";
  for (std::size_t i = 0; i < algorithms.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += std::to_string(algorithms[i]);
  }
  return text + "]";
}

}  // namespace

ASCredentialRequest::~ASCredentialRequest() = default;

ASPasswordCredentialRequest::ASPasswordCredentialRequest(
    std::shared_ptr<const ASCredentialIdentity> identity)
    : ASCredentialRequest(std::move(identity)) {}

std::string ASPasswordCredentialRequest::description() const {
  return "<ASPasswordCredentialRequest " + describe_identity(credentialIdentity().get()) + ">";
}

ASPasskeyCredentialRequest::ASPasskeyCredentialRequest(
    std::shared_ptr<const ASCredentialIdentity> identity, Bytes clientDataHash,
    ASAuthorizationPublicKeyCredentialUserVerificationPreference userVerificationPreference,
    std::vector<ASCOSEAlgorithmIdentifier> supportedAlgorithms,
    std::vector<ASAuthorizationPlatformPublicKeyCredentialDescriptor> excludedCredentials)
    : ASCredentialRequest(std::move(identity)),
      client_data_hash_(std::move(clientDataHash)),
      user_verification_preference_(std::move(userVerificationPreference)),
      supported_algorithms_(std::move(supportedAlgorithms)),
      excluded_credentials_(std::move(excludedCredentials)) {}

// The excluded credentials appear only as a count, and only when there are any, so the common
// line stays short.
std::string ASPasskeyCredentialRequest::description() const {
  // The preference is free text rather than an enum, so it goes through printable just as the
  // names do; the algorithms are numbers and need no such step.
  std::string text = "<ASPasskeyCredentialRequest " +
                     describe_identity(credentialIdentity().get()) +
                     " uv=" + printable(user_verification_preference_) +
                     " algorithms=" + describe_algorithms(supported_algorithms_);
  // With two excluded credentials the line ends in " excluded=2>"; with none it closes right after
  // the algorithm list.
  if (!excluded_credentials_.empty()) {
    text += " excluded=" + std::to_string(excluded_credentials_.size());
  }
  return text + ">";
}

ASPasskeyCredentialRequestParameters::ASPasskeyCredentialRequestParameters(
    std::string relyingPartyIdentifier, Bytes clientDataHash,
    ASAuthorizationPublicKeyCredentialUserVerificationPreference userVerificationPreference,
    std::vector<Bytes> allowedCredentials)
    : relying_party_identifier_(std::move(relyingPartyIdentifier)),
      client_data_hash_(std::move(clientDataHash)),
      user_verification_preference_(std::move(userVerificationPreference)),
      allowed_credentials_(std::move(allowedCredentials)) {}

}  // namespace platform

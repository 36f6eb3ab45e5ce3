/*
 * Translates passkey values between the system's types and the core's. The registration flow uses
 * the request conversions on the main thread before it starts its flow, and the response
 * conversion in its callback when the core answers. The functions keep no state, so they can run
 * on either thread.
 */
#include "autofill_extension/controller/request_mapping.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "platform/foundation/process_info.hpp"

namespace autofill_extension {

UserVerification mapUserVerification(
    const platform::ASAuthorizationPublicKeyCredentialUserVerificationPreference& preference) {
  if (preference ==
      platform::ASAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred) {
    return UserVerification::Preferred;
  }
  if (preference ==
      platform::ASAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired) {
    return UserVerification::Required;
  }
  // A preference value unknown to this code also ends here without an error, so a new one needs
  // its own branch above.
  return UserVerification::Discouraged;
}

std::vector<std::int32_t> mapSupportedAlgorithms(
    const std::vector<platform::ASCOSEAlgorithmIdentifier>& algorithms) {
  std::vector<std::int32_t> mapped;
  mapped.reserve(algorithms.size());
  for (const platform::ASCOSEAlgorithmIdentifier algorithm : algorithms) {
    // Clamped while still 64 bits wide, because a bare cast would wrap: -7 stays -7, but
    // 3000000000 becomes 2147483647 and not -1294967296.
    const auto clamped =
        std::clamp<std::int64_t>(algorithm, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    mapped.push_back(static_cast<std::int32_t>(clamped));
  }
  return mapped;
}

bool isMacOS15OrLater() {
  return platform::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({15, 0, 0});
}

std::vector<autofill_provider::Bytes> excludedCredentialIds(
    const platform::ASPasskeyCredentialRequest& request) {
  std::vector<autofill_provider::Bytes> ids;
  // The request's list is read only after this check. On older systems the core gets an empty
  // list, the same as for a request that excludes nothing.
  if (!isMacOS15OrLater()) {
    return ids;
  }
  for (const auto& descriptor : request.excludedCredentials()) {
    ids.push_back(descriptor.credentialID);
  }
  return ids;
}

std::shared_ptr<const platform::ASPasskeyRegistrationCredential> registrationCredential(
    PasskeyRegistrationResponse response) {
  return std::make_shared<const platform::ASPasskeyRegistrationCredential>(
      std::move(response.rpId), std::move(response.clientDataHash),
      std::move(response.credentialId), std::move(response.attestationObject));
}

// The response is taken by value so that its fields can be moved out. Arguments go by position and
// start with the user handle, unlike registrationCredential, which starts with the relying party.
std::shared_ptr<const platform::ASPasskeyAssertionCredential> assertionCredential(
    PasskeyAssertionResponse response) {
  return std::make_shared<const platform::ASPasskeyAssertionCredential>(
      std::move(response.userHandle), std::move(response.rpId), std::move(response.signature),
      std::move(response.clientDataHash), std::move(response.authenticatorData),
      std::move(response.credentialId));
}

}  // namespace autofill_extension

#pragma once
// Conversions between the system's passkey objects and the core's records.

#include <cstdint>
#include <string>
#include <vector>

#include "autofill_extension/boundary/callback_protocols.hpp"
#include "platform/authentication_services/credential_requests.hpp"
#include "platform/authentication_services/credentials.hpp"

namespace autofill_extension {

// The preferred constant gives Preferred, the required constant Required, anything else
// Discouraged.
UserVerification mapUserVerification(
    const platform::ASAuthorizationPublicKeyCredentialUserVerificationPreference& preference);

// COSE algorithm identifiers as the core's signed 32-bit integers, in order; a value outside that
// range (no such algorithm is registered) saturates.
std::vector<std::int32_t> mapSupportedAlgorithms(
    const std::vector<platform::ASCOSEAlgorithmIdentifier>& algorithms);

// The excluded credential IDs of `request`, in order: from macOS 15.0 on; always empty before.
std::vector<autofill_provider::Bytes> excludedCredentialIds(
    const platform::ASPasskeyCredentialRequest& request);

// The system's credential objects made from the core's responses.
std::shared_ptr<const platform::ASPasskeyRegistrationCredential> registrationCredential(
    PasskeyRegistrationResponse response);
std::shared_ptr<const platform::ASPasskeyAssertionCredential> assertionCredential(
    PasskeyAssertionResponse response);

// Whether the system runs macOS 15.0 or later.
bool isMacOS15OrLater();

}  // namespace autofill_extension

#pragma once
// Whether a passkey request fits in one frame to the desktop application. The extension sends
// each request as one message of at most 1 MiB; a larger one would only fail after a launch and a
// connection, so the program measures the message first and refuses the request before anything
// is sent. The message is written as the core writes it, from the record the controller makes,
// with the widest window position, sequence number and context the controller can add.

#include <optional>
#include <string>

#include "platform/authentication_services/credential_requests.hpp"

namespace quorvalin_autofill {

// Each returns nothing when the request's message fits, and otherwise the refusal naming its
// size and the limit.
// A registration (prepareInterfaceForPasskeyRegistration).
std::optional<std::string> registrationTooLarge(
    const platform::ASPasskeyCredentialRequest& request);
// A sign-in with the passkey the user picked (either entry point that takes one).
std::optional<std::string> chosenSignInTooLarge(
    const platform::ASPasskeyCredentialRequest& request);
// A sign-in with the relying party's parameters (prepareCredentialList).
std::optional<std::string> signInTooLarge(
    const platform::ASPasskeyCredentialRequestParameters& parameters);

}  // namespace quorvalin_autofill

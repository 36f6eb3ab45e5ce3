#pragma once
// A page's signal about its passkeys (PublicKeyCredential.signalUnknownCredential,
// signalAllAcceptedCredentials, signalCurrentUserDetails), which the host passes on as the
// system does: a controller's report operation, one CredentialSignal to the desktop application.
//   {"id":"12","type":"signal","kind":"unknownCredential","origin":"https://login.example.com",
//    "options":{"rpId":"example.com","credentialId":"<base64url>"}}
// `options` is the page's argument in its JSON form: for "allAcceptedCredentials" `rpId`, `userId`
// and `allAcceptedCredentialIds`; for "currentUserDetails" `rpId`, `userId`, `name` and
// `displayName`. Answered {"result":{}} once the signal is on its way.

#include <variant>

#include "apps/quorvalin_browser_host/browser_error.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"
#include "autofill_interface/records.hpp"
#include "platform/authentication_services/credential_provider_view_controller.hpp"

namespace browser_host {

struct SignalCeremony {
  autofill_provider::CredentialSignal signal;
};

// The signal of a signal message: TypeError (BadOptions) for an unknown kind or a member missing,
// of the wrong type or not base64url; SecurityError for an origin or rp id the browser's rule
// refuses. REQUIRES: request.type is Signal.
std::variant<SignalCeremony, BrowserError> prepare_signal(const HostRequest& request);

// Hands `signal` to the controller's report operation of its kind.
void report_signal(platform::ASCredentialProviderViewController& controller,
                   const autofill_provider::CredentialSignal& signal);

}  // namespace browser_host

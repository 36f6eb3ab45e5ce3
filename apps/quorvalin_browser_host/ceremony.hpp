#pragma once
// The browser's half of a request before the system sees it: the origin and the options checked
// as a browser checks them, the client data collected (crossOrigin true with the top origin for
// a cross-origin frame), and the system's request built from both.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/quorvalin_browser_host/browser_error.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"
#include "apps/quorvalin_browser_host/signal_report.hpp"
#include "platform/authentication_services/credential_requests.hpp"
#include "webauthn/origin.hpp"

namespace browser_host {

// The COSE algorithms the desktop application makes keys for: ES256 and EdDSA.
inline constexpr std::int32_t kSupportedAlgorithms[] = {-7, -8};

struct RegistrationCeremony {
  std::shared_ptr<const platform::ASPasskeyCredentialRequest> request;
  std::string client_data_json;
};

struct SignInCeremony {
  std::vector<platform::ASCredentialServiceIdentifier>
      service_identifiers;  // the site, as a domain
  std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> parameters;
  std::string client_data_json;
  // A sign-in with the identity the user picked (identity_offer.hpp): the system's request that
  // names it, served in place of `parameters`.
  std::shared_ptr<const platform::ASPasskeyCredentialRequest> identity_request;
};

// The request's `topOrigin`, checked as its origin is (SecurityError when refused); nothing for
// a request from a frame that is same-origin with its ancestors.
std::variant<std::optional<webauthn::Origin>, BrowserError> top_origin_of(
    const HostRequest& request);

// The toolbar's question whether the desktop is reachable: the configuration flow.
struct ConfigurationCeremony {};

using Ceremony =
    std::variant<RegistrationCeremony, SignInCeremony, ConfigurationCeremony, SignalCeremony>;

// The ceremony for a create, get or status request. Errors: SecurityError for an origin or rp id
// the rule refuses, TypeError for options that do not parse, NotSupportedError for a creation
// that names none of kSupportedAlgorithms. REQUIRES: request.type is not Cancel.
std::variant<Ceremony, BrowserError> prepare_ceremony(const HostRequest& request);

}  // namespace browser_host

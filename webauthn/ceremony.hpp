#pragma once
// The browser's half of a ceremony up to the system: check the options against the page's
// origin, collect the client data, and turn both into the system's credential request.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/authentication_services/credential_identities.hpp"
#include "platform/authentication_services/credential_requests.hpp"
#include "webauthn/options.hpp"
#include "webauthn/origin.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

struct PreparedRegistration {
  std::string rp_id;             // the checked relying-party identifier
  std::string client_data_json;  // what the response carries; the request has its hash
  // An ASPasskeyCredentialRequest whose identity is an ASPasskeyCredentialIdentity with the rp
  // id, `user.name`, `user.id` as user handle, an empty credential id and no record identifier;
  // the algorithms and excluded credentials of the options in their order.
  std::shared_ptr<const platform::ASPasskeyCredentialRequest> request;
};

// Fails when the origin may not claim `rp.id` (see check_rp_id); absent, the rp id is the
// origin's host. `top_origin`: the page's origin around a cross-origin frame (client_data_json).
Result<PreparedRegistration> prepare_registration(
    const CreationOptions& options, const Origin& origin,
    const std::optional<Origin>& top_origin = std::nullopt);

// The passkey the user picked before the system asks the provider (the identity path of a
// sign-in).
struct ChosenCredential {
  Bytes credential_id;
  std::string user_name;
  Bytes user_handle;
  std::optional<std::string> record_identifier;
};

struct PreparedSignIn {
  std::string rp_id;
  std::string client_data_json;
  // With a chosen credential: an ASPasskeyCredentialRequest naming it (no algorithms, nothing
  // excluded) and `parameters` empty. Without: the relying party's
  // ASPasskeyCredentialRequestParameters with `allowCredentials` in order and `request` empty.
  std::shared_ptr<const platform::ASPasskeyCredentialRequest> request;
  std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> parameters;
  // The service identifiers the system passes with the parameters (prepareCredentialList): the
  // site the page asks for, its rp id, as one identifier of type domain.
  std::vector<platform::ASCredentialServiceIdentifier> service_identifiers;
};

// Fails when the origin may not claim `rpId`, and when a chosen credential is not among a
// non-empty `allowCredentials` (a browser never offers one the relying party did not allow).
Result<PreparedSignIn> prepare_sign_in(const RequestOptions& options, const Origin& origin,
                                       const std::optional<ChosenCredential>& chosen,
                                       const std::optional<Origin>& top_origin = std::nullopt);

}  // namespace webauthn

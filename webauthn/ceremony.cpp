/*
 * Turns options and a page's origin into a system credential request. Both entry points settle the
 * rp id first and fail before anything is built, then serialise the client data, hash it and put
 * the hash into the request. The text and the request travel together in the result: altering
 * client_data_json afterwards would leave the request with the hash of another text. Sign-in fills
 * either `request` or `parameters`, depending on whether a credential was chosen.
 */
#include "webauthn/ceremony.hpp"

#include <algorithm>

#include "webauthn/client_data.hpp"
#include "webauthn/rp_id.hpp"

namespace webauthn {

namespace {

Result<std::string> checked_rp_id(const std::optional<std::string>& rp_id, const Origin& origin,
                                  std::string_view member) {
  // An absent rp id takes the origin's host without going through check_rp_id. `member` is the
  // option's own spelling, "rp.id" in a registration and "rpId" in a sign-in.
  return rp_id ? check_rp_id(origin, *rp_id, member) : Result<std::string>(origin.host);
}

platform::ASAuthorizationPublicKeyCredentialUserVerificationPreference preference_of(
    UserVerification value) {
  return std::string(user_verification_name(value));
}

}  // namespace

Result<PreparedRegistration> prepare_registration(const CreationOptions& options,
                                                  const Origin& origin,
                                                  const std::optional<Origin>& top_origin) {
  auto rp_id = checked_rp_id(options.rp_id, origin, "rp.id");
  if (!rp_id) {
    return Result<PreparedRegistration>::failure(rp_id.error());
  }
  PreparedRegistration prepared;
  prepared.rp_id = std::move(rp_id).value();
  prepared.client_data_json =
      client_data_json(CeremonyType::Create, options.challenge, origin, top_origin);
  auto identity = std::make_shared<const platform::ASPasskeyCredentialIdentity>(
      prepared.rp_id, options.user_name, Bytes{}, options.user_id, std::nullopt);
  std::vector<platform::ASAuthorizationPlatformPublicKeyCredentialDescriptor> excluded;
  for (const Bytes& id : options.exclude_credentials) {
    excluded.push_back({id});
  }
  // The algorithms pass through as they stand; an empty list is not replaced by kDefaultAlgorithms
  // here.
  prepared.request = std::make_shared<const platform::ASPasskeyCredentialRequest>(
      std::move(identity), sha256(prepared.client_data_json),
      preference_of(options.user_verification),
      std::vector<platform::ASCOSEAlgorithmIdentifier>(options.algorithms.begin(),
                                                       options.algorithms.end()),
      std::move(excluded));
  return prepared;
}

Result<PreparedSignIn> prepare_sign_in(const RequestOptions& options, const Origin& origin,
                                       const std::optional<ChosenCredential>& chosen,
                                       const std::optional<Origin>& top_origin) {
  using R = Result<PreparedSignIn>;
  auto rp_id = checked_rp_id(options.rp_id, origin, "rpId");
  if (!rp_id) {
    return R::failure(rp_id.error());
  }
  PreparedSignIn prepared;
  prepared.rp_id = std::move(rp_id).value();
  prepared.client_data_json =
      client_data_json(CeremonyType::Get, options.challenge, origin, top_origin);
  // Set before the two forms part, so a sign-in with a chosen credential carries it as well.
  prepared.service_identifiers = {
      {prepared.rp_id, platform::ASCredentialServiceIdentifier::Type::Domain}};
  // Computed once for both forms; each moves it into its own object, and the first returns before
  // the second could use the moved-from bytes.
  Bytes hash = sha256(prepared.client_data_json);
  const std::string preference = preference_of(options.user_verification);
  if (!chosen) {
    prepared.parameters = std::make_shared<const platform::ASPasskeyCredentialRequestParameters>(
        prepared.rp_id, std::move(hash), preference, options.allow_credentials);
    return prepared;
  }
  const auto& allowed = options.allow_credentials;
  // An empty list allows whichever credential was chosen. Otherwise the id must equal an entry
  // byte for byte: with {A, B} allowed, a chosen C fails and its id appears in the error as
  // base64url.
  if (!allowed.empty() &&
      std::find(allowed.begin(), allowed.end(), chosen->credential_id) == allowed.end()) {
    return R::failure("credential " + encode_base64url(chosen->credential_id) +
                      " is not among `allowCredentials`");
  }
  auto identity = std::make_shared<const platform::ASPasskeyCredentialIdentity>(
      prepared.rp_id, chosen->user_name, chosen->credential_id, chosen->user_handle,
      chosen->record_identifier);
  prepared.request = std::make_shared<const platform::ASPasskeyCredentialRequest>(
      std::move(identity), std::move(hash), preference,
      std::vector<platform::ASCOSEAlgorithmIdentifier>{});
  return prepared;
}

}  // namespace webauthn

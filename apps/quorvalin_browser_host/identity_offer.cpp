/*
 * Answers which stored passkeys fit a page, and builds the sign-in for the one picked from them.
 * Both entry points parse the origin, settle the rp id and only then read the store, so a refused
 * page learns nothing from it. The listing becomes JSON in the answer, while the sign-in looks the
 * credential up again and takes the user's data from the store entry. No state is kept between the
 * two calls, so an identity removed in the meantime is simply not found.
 */
#include "apps/quorvalin_browser_host/identity_offer.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/host_log.hpp"
#include "platform/authentication_services/extension_errors.hpp"
#include "webauthn/base64url.hpp"
#include "webauthn/ceremony.hpp"
#include "webauthn/options_reader.hpp"
#include "webauthn/rp_id.hpp"

namespace browser_host {

namespace {

using platform::ASCredentialIdentityStore;
using platform::ASPasskeyCredentialIdentity;

// The relying party's identities in the store; none (logged) when it cannot be read.
ASCredentialIdentityStore::Identities stored_identities(const ASCredentialIdentityStore& store,
                                                        const std::string& rp_id) {
  // The callback fills this local by reference, so the function relies on the store calling it
  // before credentialIdentities returns.
  ASCredentialIdentityStore::Identities found;
  store.credentialIdentities(rp_id, [&found](const auto& identities,
                                             const std::optional<platform::Error>& error) {
    if (error) {
      log_error("the credential identity store cannot be read: " + error->localizedDescription());
    }
    found = identities;
  });
  return found;
}

// Writes just the credential id and the user name; the user handle and the record identifier stay
// in the host. With no identities the result is {"identities":[]}, which is still a successful
// answer.
std::string identities_json(const ASCredentialIdentityStore::Identities& identities) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  const auto text = [&writer](std::string_view value) {
    // The length is passed along because a string_view need not end in a null character.
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  writer.StartObject();
  writer.Key("identities");
  writer.StartArray();
  for (const ASPasskeyCredentialIdentity& identity : identities) {
    writer.StartObject();
    writer.Key("credentialId");
    text(webauthn::encode_base64url(identity.credentialID()));
    writer.Key("userName");
    text(identity.userName());
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

// The rp id the page may claim: `rpId`, or the origin's host.
std::variant<std::string, BrowserError> checked_rp_id(const webauthn::Origin& origin,
                                                      const std::optional<std::string>& rp_id) {
  if (!rp_id) {
    return origin.host;
  }
  auto checked = webauthn::check_rp_id(origin, *rp_id, "rpId");
  if (!checked) {
    return host_error(HostErrorCode::OriginRefused, checked.error());
  }
  return std::move(checked).value();
}

std::variant<webauthn::Origin, BrowserError> parsed_origin(const std::string& text) {
  auto origin = webauthn::parse_origin(text);
  if (!origin) {
    return host_error(HostErrorCode::OriginRefused, origin.error());
  }
  return std::move(origin).value();
}

}  // namespace

platform::ASCredentialIdentityStore system_identity_store() {
  return ASCredentialIdentityStore::sharedStore();
}

std::string identities_answer(const HostRequest& request,
                              const platform::ASCredentialIdentityStore& store) {
  assert(request.type == RequestType::Identities);
  auto origin = parsed_origin(request.origin);
  if (auto* error = std::get_if<BrowserError>(&origin)) {
    return error_answer(request.id, *error);
  }
  auto rp_id = checked_rp_id(std::get<webauthn::Origin>(origin), request.rp_id);
  if (auto* error = std::get_if<BrowserError>(&rp_id)) {
    return error_answer(request.id, *error);
  }
  const auto identities = stored_identities(store, std::get<std::string>(rp_id));
  log_default("request " + request.id + ": " + std::to_string(identities.size()) +
              " identities to offer");
  return result_answer(request.id, identities_json(identities));
}

std::variant<Ceremony, BrowserError> prepare_identity_sign_in(
    const HostRequest& request, const platform::ASCredentialIdentityStore& store) {
  assert(request.credential_id.has_value());
  // The checks run in a fixed order, origin, top origin, options, rp id, and the first failure is
  // the one reported. Here the rp id comes from the parsed options, whereas identities_answer
  // takes it from the message itself.
  auto origin = parsed_origin(request.origin);
  if (auto* error = std::get_if<BrowserError>(&origin)) {
    return *error;
  }
  auto top_origin = top_origin_of(request);
  if (auto* error = std::get_if<BrowserError>(&top_origin)) {
    return *error;
  }
  auto options = webauthn::request_options_from(*request.options);
  if (!options) {
    return host_error(HostErrorCode::BadOptions, "bad request options: " + options.error());
  }
  auto rp_id = checked_rp_id(std::get<webauthn::Origin>(origin), options.value().rp_id);
  if (auto* error = std::get_if<BrowserError>(&rp_id)) {
    return *error;
  }
  // The result may be empty when the text is not base64url. The lambda below tests for that before
  // comparing, so such an id matches no identity and ends as CredentialIdentityNotFound, just like
  // an unknown one.
  const auto credential_id = webauthn::decode_base64url(*request.credential_id);
  const auto identities = stored_identities(store, std::get<std::string>(rp_id));
  // The search covers the identities of the checked rp id alone, so a page cannot name a
  // credential held for another site. picked points into identities, which must outlive its use in
  // prepare_sign_in.
  const auto picked =
      std::find_if(identities.begin(), identities.end(), [&credential_id](const auto& identity) {
        return credential_id && identity.credentialID() == *credential_id;
      });
  if (picked == identities.end()) {
    return from_system_error(
        platform::makeExtensionError(platform::ASExtensionErrorCode::CredentialIdentityNotFound));
  }
  // Name, handle and record identifier come from the store entry, not from the message, which
  // contributes no more than the credential id used for the match.
  auto prepared = webauthn::prepare_sign_in(
      options.value(), std::get<webauthn::Origin>(origin),
      webauthn::ChosenCredential{picked->credentialID(), picked->userName(), picked->userHandle(),
                                 picked->recordIdentifier()},
      std::get<std::optional<webauthn::Origin>>(top_origin));
  // The page gets the same error as for an unknown credential; the actual reason goes to the log
  // alone.
  if (!prepared) {  // not among a non-empty allowCredentials: no identity the site accepts
    log_error("request " + request.id + ": " + prepared.error());
    return from_system_error(
        platform::makeExtensionError(platform::ASExtensionErrorCode::CredentialIdentityNotFound));
  }
  auto& ready = prepared.value();
  // parameters is null because identity_request is served in its place; whoever runs this ceremony
  // has to look at identity_request before using parameters.
  return SignInCeremony{std::move(ready.service_identifiers), nullptr,
                        std::move(ready.client_data_json), ready.request};
}

}  // namespace browser_host

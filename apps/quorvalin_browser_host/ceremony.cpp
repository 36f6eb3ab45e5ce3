/*
 * Turns a parsed host request into the ceremony to run, or into the error to answer with.
 * prepare_ceremony settles the origin and the top origin first, then hands the JSON options to the
 * registration or sign-in helper, which reads them and lets the webauthn library check them
 * against the origins. The first failing step decides the error, so the order of steps is part of
 * what a page observes.
 */
#include "apps/quorvalin_browser_host/ceremony.hpp"

#include <algorithm>
#include <cassert>

#include "webauthn/ceremony.hpp"
#include "webauthn/options_reader.hpp"

namespace browser_host {

namespace {

using Prepared = std::variant<Ceremony, BrowserError>;

// One match is enough: a list of -257 and -7 passes, -257 alone does not, and neither does an
// empty list.
bool names_a_supported_algorithm(const webauthn::CreationOptions& options) {
  return std::any_of(options.algorithms.begin(), options.algorithms.end(), [](std::int32_t alg) {
    return std::find(std::begin(kSupportedAlgorithms), std::end(kSupportedAlgorithms), alg) !=
           std::end(kSupportedAlgorithms);
  });
}

using TopOrigin = std::optional<webauthn::Origin>;

Prepared prepare_registration(const webauthn::Origin& origin, const TopOrigin& top_origin,
                              const rapidjson::Value& json) {
  auto options = webauthn::creation_options_from(json);
  if (!options) {
    return host_error(HostErrorCode::BadOptions, "bad creation options: " + options.error());
  }
  auto prepared = webauthn::prepare_registration(options.value(), origin, top_origin);
  if (!prepared) {
    return host_error(HostErrorCode::OriginRefused, prepared.error());
  }
  // Checked last, so a request with both a refused origin and no usable algorithm reports the
  // origin.
  if (!names_a_supported_algorithm(options.value())) {
    return host_error(HostErrorCode::NoSupportedAlgorithm,
                      "`pubKeyCredParams` names no supported algorithm (ES256 -7, EdDSA -8)");
  }
  return RegistrationCeremony{prepared.value().request,
                              std::move(prepared.value().client_data_json)};
}

Prepared prepare_sign_in(const webauthn::Origin& origin, const TopOrigin& top_origin,
                         const rapidjson::Value& json) {
  auto options = webauthn::request_options_from(json);
  if (!options) {
    return host_error(HostErrorCode::BadOptions, "bad request options: " + options.error());
  }
  auto prepared = webauthn::prepare_sign_in(options.value(), origin, std::nullopt, top_origin);
  // Any refusal at this step is reported as OriginRefused, since options that do not parse have
  // already returned BadOptions.
  if (!prepared) {
    return host_error(HostErrorCode::OriginRefused, prepared.error());
  }
  auto& ready = prepared.value();
  return SignInCeremony{std::move(ready.service_identifiers), ready.parameters,
                        std::move(ready.client_data_json), nullptr};
}

}  // namespace

// Keeps three results apart: an empty TopOrigin when the request names none, a filled one when it
// parses, and a BrowserError when it does not. An absent top origin is therefore not an error.
std::variant<TopOrigin, BrowserError> top_origin_of(const HostRequest& request) {
  if (!request.top_origin) {
    return TopOrigin{};
  }
  auto top = webauthn::parse_origin(*request.top_origin);
  if (!top) {
    return host_error(HostErrorCode::OriginRefused, "`topOrigin`: " + top.error());
  }
  return TopOrigin{std::move(top).value()};
}

std::variant<Ceremony, BrowserError> prepare_ceremony(const HostRequest& request) {
  // A cancel has no ceremony, so the caller must deal with it before coming here.
  assert(request.type != RequestType::Cancel);
  // Returns before the origin is parsed, so a status request needs neither an origin nor options.
  if (request.type == RequestType::Status) {
    return ConfigurationCeremony{};
  }
  const auto origin = webauthn::parse_origin(request.origin);
  if (!origin) {
    return host_error(HostErrorCode::OriginRefused, origin.error());
  }
  auto top_origin = top_origin_of(request);
  if (auto* error = std::get_if<BrowserError>(&top_origin)) {
    return *error;
  }
  const auto& top = std::get<TopOrigin>(top_origin);
  // Create and sign-in requests must arrive with their options set, because the pointer is
  // dereferenced just below.
  assert(request.options != nullptr);
  return request.type == RequestType::Create
             ? prepare_registration(origin.value(), top, *request.options)
             : prepare_sign_in(origin.value(), top, *request.options);
}

}  // namespace browser_host

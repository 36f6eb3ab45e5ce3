#include "apps/quorvalin_browser_host/ceremony.hpp"

#include <algorithm>
#include <cassert>

#include "webauthn/ceremony.hpp"
#include "webauthn/options_reader.hpp"

namespace browser_host {

namespace {

using Prepared = std::variant<Ceremony, BrowserError>;

bool names_a_supported_algorithm(const webauthn::CreationOptions& options) {
  return std::any_of(options.algorithms.begin(), options.algorithms.end(), [](std::int32_t alg) {
    return std::find(std::begin(kSupportedAlgorithms), std::end(kSupportedAlgorithms), alg) !=
           std::end(kSupportedAlgorithms);
  });
}

Prepared prepare_registration(const webauthn::Origin& origin, const rapidjson::Value& json) {
  auto options = webauthn::creation_options_from(json);
  if (!options) {
    return host_error(HostErrorCode::BadOptions, "bad creation options: " + options.error());
  }
  auto prepared = webauthn::prepare_registration(options.value(), origin);
  if (!prepared) {
    return host_error(HostErrorCode::OriginRefused, prepared.error());
  }
  if (!names_a_supported_algorithm(options.value())) {
    return host_error(HostErrorCode::NoSupportedAlgorithm,
                      "`pubKeyCredParams` names no supported algorithm (ES256 -7, EdDSA -8)");
  }
  return RegistrationCeremony{prepared.value().request,
                              std::move(prepared.value().client_data_json)};
}

Prepared prepare_sign_in(const webauthn::Origin& origin, const rapidjson::Value& json) {
  auto options = webauthn::request_options_from(json);
  if (!options) {
    return host_error(HostErrorCode::BadOptions, "bad request options: " + options.error());
  }
  auto prepared = webauthn::prepare_sign_in(options.value(), origin, std::nullopt);
  if (!prepared) {
    return host_error(HostErrorCode::OriginRefused, prepared.error());
  }
  auto& ready = prepared.value();
  return SignInCeremony{std::move(ready.service_identifiers), ready.parameters,
                        std::move(ready.client_data_json), nullptr};
}

}  // namespace

std::variant<Ceremony, BrowserError> prepare_ceremony(const HostRequest& request) {
  assert(request.type != RequestType::Cancel);
  if (request.type == RequestType::Status) {
    return ConfigurationCeremony{};
  }
  const auto origin = webauthn::parse_origin(request.origin);
  if (!origin) {
    return host_error(HostErrorCode::OriginRefused, origin.error());
  }
  assert(request.options != nullptr);
  return request.type == RequestType::Create
             ? prepare_registration(origin.value(), *request.options)
             : prepare_sign_in(origin.value(), *request.options);
}

}  // namespace browser_host

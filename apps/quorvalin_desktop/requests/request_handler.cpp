#include "apps/quorvalin_desktop/requests/request_handler.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"
#include "apps/quorvalin_desktop/desktop_log.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
using ap::QuorvalinError;

// The first bytes of a credential ID, enough to tell credentials apart in a log line.
std::string short_id(std::span<const std::uint8_t> id) {
  std::string out;
  for (std::size_t i = 0; i < id.size() && i < 4; ++i) {
    out += fmt::format("{:02x}", id[i]);
  }
  return out;
}

// Runs `step`, turning a failure of the vault or of the cryptography into Err Internal.
template <class Step>
Answer internal_on_failure(std::string_view what, Step&& step) {
  try {
    return step();
  } catch (const std::exception& error) {
    log_error(fmt::format("{} failed: {}", what, error.what()));
    return QuorvalinError::internal(fmt::format("{} failed: {}", what, error.what()));
  }
}

}  // namespace

Answer RequestHandler::answer(const ap::PasskeyRegistrationRequest& request) {
  return internal_on_failure("Registration", [&] { return register_passkey(request); });
}

Answer RequestHandler::register_passkey(const ap::PasskeyRegistrationRequest& request) {
  const std::optional<CoseAlgorithm> algorithm =
      first_supported_algorithm(request.supportedAlgorithms);
  if (!algorithm) {
    return QuorvalinError::internal(
        fmt::format("None of the requested algorithms [{}] is supported; this authenticator "
                    "supports -7 (ES256) and -8 (EdDSA)",
                    fmt::join(request.supportedAlgorithms, ", ")));
  }
  if (vault_.holds_any(request.rpId, request.excludedCredentials)) {
    log_line(
        fmt::format("Registration for {} refused: the vault holds one of its {} excluded "
                    "credentials",
                    request.rpId, request.excludedCredentials.size()));
    return QuorvalinError::excluded_credential_matched();
  }
  NewCredential created = make_credential(request.rpId, *algorithm);
  vault_.add(StoredCredential{created.credential_id, request.rpId, request.userName,
                              request.userHandle, static_cast<std::int32_t>(*algorithm),
                              created.key.private_key()});
  identities_.saved(
      {request.rpId, request.userName, created.credential_id, request.userHandle, {}});
  log_line(fmt::format("Registered credential {} ({}) for {}", short_id(created.credential_id),
                       algorithm_name(*algorithm), request.rpId));
  return ap::PasskeyRegistrationResponse{request.rpId, request.clientDataHash,
                                         std::move(created.credential_id),
                                         std::move(created.attestation_object)};
}

Answer RequestHandler::answer(const ap::PasskeyAssertionRequest& request) {
  return internal_on_failure("Assertion", [&] {
    return assert_with(vault_.most_recent(request.rpId, request.allowedCredentials), request.rpId,
                       request.clientDataHash);
  });
}

Answer RequestHandler::answer(const ap::PasskeyAssertionWithoutUserInterfaceRequest& request) {
  return internal_on_failure("Assertion", [&] {
    return assert_with(vault_.find(request.rpId, request.credentialId), request.rpId,
                       request.clientDataHash);
  });
}

Answer RequestHandler::assert_with(const std::optional<StoredCredential>& credential,
                                   std::string_view rp_id, const ap::Bytes& client_data_hash) {
  if (!credential) {
    log_line(fmt::format("Assertion for {}: no matching credential", rp_id));
    return QuorvalinError::credential_not_found();
  }
  const std::optional<CoseAlgorithm> algorithm = algorithm_from_cose(credential->algorithm);
  if (!algorithm) {
    return QuorvalinError::internal(
        fmt::format("Stored credential has an unknown algorithm {}", credential->algorithm));
  }
  const KeyPair key = KeyPair::from_private_key(*algorithm, credential->private_key.view());
  Assertion assertion = get_assertion(key, rp_id, client_data_hash);
  log_line(
      fmt::format("Asserted credential {} for {}", short_id(credential->credential_id), rp_id));
  return ap::PasskeyAssertionResponse{std::string(rp_id),
                                      credential->user_handle,
                                      std::move(assertion.signature),
                                      client_data_hash,
                                      std::move(assertion.authenticator_data),
                                      credential->credential_id};
}

Answer RequestHandler::lock_status() const {
  return ap::LockStatusResponse{true};
}

Answer RequestHandler::window_handle() const {
  // The process ID, little-endian, stands in for the native handle of a window.
  const auto pid = static_cast<std::uint32_t>(::getpid());
  ap::Bytes handle;
  for (int shift = 0; shift < 32; shift += 8) {
    handle.push_back(static_cast<std::uint8_t>(pid >> shift));
  }
  return ap::WindowHandleQueryResponse{true, true, std::move(handle)};
}

}  // namespace quorvalin_desktop

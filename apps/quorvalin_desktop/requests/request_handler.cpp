/*
 * Answers passkey requests by checking the vault, asking the user where needed, and then using the
 * vault key to store a new credential or to sign with a stored one. Both kinds of assertion only
 * gather candidates and then share assert_among. The lock may close while a prompt is open, so the
 * key is fetched through with_key after consent, and a false result ends the request. Exceptions
 * on the way become error answers in internal_on_failure. roll_back undoes a stored registration
 * in the vault and in the identity list.
 */
#include "apps/quorvalin_desktop/requests/request_handler.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"
#include "apps/quorvalin_desktop/desktop_log.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
using ap::QuorvalinError;

// The first bytes of a credential ID, enough to tell credentials apart in a log line.
std::string short_id(std::span<const std::uint8_t> id) {
  // At most four bytes, two hex digits each: 0a ff 01 02 03 gives "0aff0102", and a shorter ID
  // gives fewer digits.
  std::string out;
  for (std::size_t i = 0; i < id.size() && i < 4; ++i) {
    out += fmt::format("{:02x}", id[i]);
  }
  return out;
}

// Runs `step`, turning a failure of the vault or of the cryptography into Err Internal.
template <class Step>
Answer internal_on_failure(std::string_view what, Step&& step) {
  // Errors that `step` returns pass through unchanged; only exceptions are turned into an answer
  // here, so a refusal keeps its own kind.
  try {
    return step();
  } catch (const std::exception& error) {
    log_error(fmt::format("{} failed: {}", what, error.what()));
    return QuorvalinError::internal(fmt::format("{} failed: {}", what, error.what()));
  }
}

PromptRequest prompt_for(PromptKind kind, std::string_view context, std::string_view rp_id,
                         ap::UserVerification verification, const ap::WindowDetails& window) {
  PromptRequest prompt;
  prompt.kind = kind;
  prompt.context = std::string(context);
  prompt.rp_id = std::string(rp_id);
  // The password is asked for unless verification is discouraged, so a request that merely prefers
  // it asks too. The caller still has to fill in the user name or the accounts.
  prompt.ask_password = verification != ap::UserVerification::Discouraged;
  prompt.top_left = {static_cast<double>(window.position.x),
                     static_cast<double>(window.position.y)};
  return prompt;
}

// The key was wiped between the prompt and its use (the vault was locked meanwhile).
QuorvalinError locked_meanwhile() {
  return QuorvalinError::internal("The vault was locked while the request was answered.");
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
  PromptRequest prompt = prompt_for(PromptKind::CreatePasskey, request.context, request.rpId,
                                    request.userVerification, request.clientWindow);
  prompt.user_name = request.userName;
  auto consent = consent_.ask(std::move(prompt));
  if (auto* refused = std::get_if<QuorvalinError>(&consent)) {
    return std::move(*refused);
  }
  const bool verified = std::get<Consent>(consent).user_verified;
  NewCredential created = make_credential(request.rpId, *algorithm, verified);
  // The key pair exists only in `created` until this step. If the vault was locked meanwhile, the
  // result is false, nothing is stored and the new credential is dropped. The ID is copied here
  // because the identity list, the log line and the response still need it.
  const bool stored = lock_.with_key([&](const GuardedBytes& key) {
    vault_.add(
        StoredCredential{created.credential_id, request.rpId, request.userName, request.userHandle,
                         static_cast<std::int32_t>(*algorithm), created.key.private_key()},
        key);
  });
  if (!stored) {
    return locked_meanwhile();
  }
  // Comes after the vault has the credential: a failure in add throws past this line, so the list
  // is not told of a passkey that was not stored.
  identities_.saved(
      {request.rpId, request.userName, created.credential_id, request.userHandle, {}});
  log_line(fmt::format("Registered credential {} ({}) for {}{}", short_id(created.credential_id),
                       algorithm_name(*algorithm), request.rpId,
                       verified ? ", user verified" : ""));
  return ap::PasskeyRegistrationResponse{request.rpId, request.clientDataHash,
                                         std::move(created.credential_id),
                                         std::move(created.attestation_object)};
}

Answer RequestHandler::answer(const ap::PasskeyAssertionRequest& request) {
  return internal_on_failure("Assertion", [&] {
    // The lookup is inside the lambda so that an exception from the vault also becomes an error
    // answer.
    return assert_among(request, vault_.identities(request.rpId, request.allowedCredentials));
  });
}

Answer RequestHandler::answer(const ap::PasskeyAssertionWithoutUserInterfaceRequest& request) {
  return internal_on_failure("Assertion", [&] {
    std::vector<CredentialIdentity> named;
    if (auto found = vault_.identity(request.rpId, request.credentialId)) {
      named.push_back(std::move(*found));
    }
    return assert_among(request, std::move(named));
  });
}

template <class Request>
Answer RequestHandler::assert_among(const Request& request,
                                    std::vector<CredentialIdentity> candidates) {
  if (candidates.empty()) {
    log_line(fmt::format("Assertion for {}: no matching credential", request.rpId));
    return QuorvalinError::credential_not_found();
  }
  // A silent assertion keeps this default Consent, and the code below reads its account and
  // `user_verified` just as after a prompt.
  Consent consent;
  // All three conditions must hold: with two candidates the user has to choose, and with a locked
  // vault there is no key to sign with.
  const bool silent = lock_.unlocked() && candidates.size() == 1 &&
                      request.userVerification == ap::UserVerification::Discouraged;
  if (!silent) {
    PromptRequest prompt = prompt_for(PromptKind::SignIn, request.context, request.rpId,
                                      request.userVerification, request.clientWindow);
    if (candidates.size() > 1) {
      // The order must match `candidates`, since the chosen account is used as an index into it:
      // for accounts alice and bob, account 1 selects candidates[1], bob. A single candidate is
      // shown by name instead, with `accounts` left empty.
      for (const CredentialIdentity& candidate : candidates) {
        prompt.accounts.push_back(candidate.user_name);
      }
    } else {
      prompt.user_name = candidates.front().user_name;
    }
    auto asked = consent_.ask(std::move(prompt));
    if (auto* refused = std::get_if<QuorvalinError>(&asked)) {
      return std::move(*refused);
    }
    consent = std::get<Consent>(asked);
  }
  const CredentialIdentity& credential = candidates[consent.account];
  const std::optional<CoseAlgorithm> algorithm = algorithm_from_cose(credential.algorithm);
  if (!algorithm) {
    return QuorvalinError::internal(
        fmt::format("Stored credential has an unknown algorithm {}", credential.algorithm));
  }
  // Filled inside the callback, so it may be dereferenced only after with_key has returned true.
  std::optional<KeyPair> key;
  if (!lock_.with_key([&](const GuardedBytes& vault_key) {
        key.emplace(KeyPair::from_private_key(*algorithm,
                                              vault_.private_key(credential, vault_key).view()));
      })) {
    return locked_meanwhile();
  }
  Assertion assertion =
      get_assertion(*key, request.rpId, request.clientDataHash, consent.user_verified);
  log_line(fmt::format("Asserted credential {} for {}{}", short_id(credential.credential_id),
                       request.rpId, consent.user_verified ? ", user verified" : ""));
  return ap::PasskeyAssertionResponse{request.rpId,
                                      credential.user_handle,
                                      std::move(assertion.signature),
                                      request.clientDataHash,
                                      std::move(assertion.authenticator_data),
                                      credential.credential_id};
}

void RequestHandler::roll_back(std::span<const std::uint8_t> credential_id) {
  try {
    // Looked up before the removal, because the identity list needs the relying party, which
    // cannot be read from the vault afterwards. An ID the vault does not hold is passed over, so a
    // second rollback of the same ID changes nothing.
    const std::optional<CredentialIdentity> stored = vault_.identity_with_id(credential_id);
    if (stored && vault_.remove(credential_id)) {
      identities_.removed(stored->rp_id, credential_id);
      log_line(
          fmt::format("Rolled back credential {}: its request was cancelled before its "
                      "answer was taken",
                      short_id(credential_id)));
    }
  } catch (const std::exception& error) {
    // Only logged: roll_back returns nothing, so its callers go on as if it had succeeded.
    log_error(fmt::format("Rolling back credential {} failed: {}", short_id(credential_id),
                          error.what()));
  }
}

Answer RequestHandler::lock_status() const {
  return ap::LockStatusResponse{lock_.unlocked()};
}

Answer RequestHandler::window_handle() const {
  // Reads the prompter and not the vault, so it can answer while a passkey request is still
  // waiting at its prompt.
  PromptWindowState state = prompter_.window_state();
  return ap::WindowHandleQueryResponse{state.visible, state.focused, std::move(state.handle)};
}

}  // namespace quorvalin_desktop

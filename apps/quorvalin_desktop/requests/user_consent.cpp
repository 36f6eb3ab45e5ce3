/*
 * Runs the dialogue that turns a request into a consent or an error. Each round works out from the
 * vault's present state which password is needed, shows the prompt, and hands what was typed to
 * the password step. That step either unlocks or sets up the vault, or returns a text that the
 * next round's prompt shows as its error. The count of failed passwords belongs to the object, so
 * it carries over from one request to the next.
 */
#include "apps/quorvalin_desktop/requests/user_consent.hpp"

#include <thread>

#include <fmt/format.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"

namespace quorvalin_desktop {
namespace {

using autofill_provider::QuorvalinError;

std::string_view event_kind(PromptKind kind) {
  switch (kind) {
    case PromptKind::CreatePasskey:
      return "create";
    case PromptKind::SignIn:
      return "sign-in";
    case PromptKind::Unlock:
      return "unlock";
  }
  return "unknown";
}

std::string_view kind_name(PromptKind kind) {
  switch (kind) {
    case PromptKind::CreatePasskey:
      return "Registration";
    case PromptKind::SignIn:
      return "Assertion";
    case PromptKind::Unlock:
      return "Unlock";
  }
  return "Request";
}

}  // namespace

std::variant<Consent, QuorvalinError> UserConsent::ask(PromptRequest request) {
  const std::string_view what = kind_name(request.kind);
  if (!prompter_.available()) {
    log_error(
        fmt::format("{} for {} refused: it needs the user, and no prompt can be shown "
                    "(no display)",
                    what, request.rp_id));
    return QuorvalinError::internal(
        "The desktop cannot ask the user: no prompt can be shown (no display).");
  }
  // Saved because the loop overwrites request.ask_password; without the copy, one round's need for
  // a password would stick to the later ones.
  const bool verification_asked = request.ask_password;
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    // Worked out afresh each round, since the vault can be set up, or lose its password, while a
    // prompt is open. A locked vault turns ask_password on even where the request did not want
    // verification.
    request.new_password = !vault_.key_wrap().has_value();
    request.ask_password = verification_asked || request.new_password || !lock_.unlocked();
    if (events_ != nullptr) {
      events_->write(EventLine("prompt")
                         .add("kind", event_kind(request.kind))
                         .add("context", request.context)
                         .add("rp_id", request.rp_id)
                         .add("user_name", request.user_name)
                         .add("accounts", request.accounts)
                         .add_flag("password", request.ask_password)
                         .add_flag("new_password", request.new_password));
    }
    const PromptAnswer answer = prompter_.ask(request);
    if (!answer.accepted) {
      log_line(fmt::format("{} for {}: the prompt was refused or cancelled", what, request.rp_id));
      return QuorvalinError::internal(std::string(kCancelledText));
    }
    // With two accounts, index 2 is refused and reported as account 3 of 2. With no accounts there
    // is nothing to index, so the check is skipped.
    if (!request.accounts.empty() && answer.account >= request.accounts.size()) {
      return QuorvalinError::internal(fmt::format("The prompt chose account {} of {}",
                                                  answer.account + 1, request.accounts.size()));
    }
    if (!request.ask_password) {
      return Consent{false, answer.account};
    }
    std::optional<std::string> refusal = take_password(request, answer.password);
    if (!refusal) {
      // An accepted password counts as verification even if it was asked for just because the
      // vault was locked or new.
      return Consent{true, answer.account};
    }
    // Each refusal uses up one of the attempts, including a new password that was turned down.
    request.error = std::move(*refusal);
  }
  log_error(fmt::format("{} for {} refused: {} wrong master passwords", what, request.rp_id,
                        kPasswordAttempts));
  return QuorvalinError::internal(std::string(kWrongPasswordText));
}

// An empty result means accepted, so callers test for the absence of a text.
std::optional<std::string> UserConsent::take_password(PromptRequest& request,
                                                      const SecretBytes& password) {
  if (request.new_password) {
    if (std::optional<std::string> problem = new_password_problem(password.view())) {
      return problem;
    }
    if (set_up_vault(vault_, lock_, password.view())) {
      log_line("The vault has its master password; unlocked");
      return std::nullopt;
    }
    // The next round sees the key wrap and asks for the existing password instead of a new one.
    return "The vault was set up meanwhile: type its master password.";
  }
  switch (check_password(vault_, lock_, password.view())) {
    case PasswordCheck::Verified:
      failures_.succeeded();
      return std::nullopt;
    case PasswordCheck::NotSetUp:
      return "The vault has no master password any more: choose one.";
    case PasswordCheck::Wrong:
      break;
  }
  const std::chrono::milliseconds delay = failures_.failed();
  log_error(fmt::format("Wrong master password ({} in a row); refused after {} ms",
                        failures_.count(), delay.count()));
  // Sleeps on the calling thread, so the next prompt, or the final error after the last attempt,
  // comes only once the delay is over.
  std::this_thread::sleep_for(delay);
  return std::string(kWrongPasswordText);
}

}  // namespace quorvalin_desktop

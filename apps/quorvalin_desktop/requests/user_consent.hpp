#pragma once
// Asking the user for a request: the prompt, and the master password typed in it.
//
// `ask` shows the prompt (the request flow decides what it asks; a locked vault always asks for
// the password, and a vault without one asks for a new one, twice, in the window). A typed
// password unlocks the vault, or sets it up; a wrong one is refused after a growing delay and
// asked again with "The master password is wrong.", up to kPasswordAttempts times. Where no prompt
// can be shown (no display), the request fails at once.
//
// Used by the vault's thread only.

#include <optional>
#include <string>
#include <variant>

#include "apps/quorvalin_desktop/prompt/prompter.hpp"
#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "autofill_interface/errors.hpp"

namespace quorvalin_desktop {

inline constexpr int kPasswordAttempts = 3;
inline constexpr std::string_view kCancelledText = "The user cancelled the request.";
inline constexpr std::string_view kWrongPasswordText = "The master password is wrong.";

// The user's yes.
struct Consent {
  bool user_verified = false;  // the master password was typed (and was right) in this prompt
  std::size_t account = 0;     // index into PromptRequest::accounts (0 when there were none)
};

class UserConsent {
 public:
  // Each must outlive this; `events` (may be null) gets a "prompt" line for each prompt shown.
  UserConsent(Vault& vault, VaultLock& lock, Prompter& prompter, const EventLog* events = nullptr)
      : vault_(vault), lock_(lock), prompter_(prompter), events_(events) {}

  // The user's answer to `request` (whose ask_password says whether the request itself wants the
  // user verified), or the error to answer the request with.
  std::variant<Consent, autofill_provider::QuorvalinError> ask(PromptRequest request);

 private:
  // Nothing when `password` is accepted (the vault is unlocked with it); otherwise what to show.
  std::optional<std::string> take_password(PromptRequest& request, const SecretBytes& password);

  Vault& vault_;
  VaultLock& lock_;
  Prompter& prompter_;
  const EventLog* events_;
  FailedAttempts failures_;
};

}  // namespace quorvalin_desktop

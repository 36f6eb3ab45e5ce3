#pragma once
// What the desktop answers to each request, with its vault, its software authenticator and its
// prompt (user_consent.hpp for when and how the user is asked).
//
//   passkeyRegistration                   Err ExcludedCredentialMatched when the vault holds one
//                                         of the excluded IDs for the relying party, Err Internal
//                                         when no requested algorithm is supported (neither asks
//                                         the user); otherwise the user is always asked, and a
//                                         new credential of the first supported algorithm is
//                                         sealed and stored (committed) before the answer
//   passkeyAssertion                      among the allowed credentials of the relying party (any
//                                         of its credentials when none are named), stored last
//                                         first: Err CredentialNotFound when there is none; signed
//                                         without asking only when the vault is unlocked, one
//                                         credential matches and the request discourages user
//                                         verification; otherwise the user is asked (and chooses
//                                         the account when several match)
//   passkeyAssertionWithoutUserInterface  the same for the one named credential
//   lockStatus                            whether the vault is unlocked
//   windowHandle                          the open prompt's state (none: not visible)
//
// UV is set only when the user typed the master password in this request's prompt; UP and BE
// always, BS never. A refused prompt answers Err Internal "The user cancelled the request.";
// every failure of the vault or of the cryptography becomes Err Internal with its text. The
// passkey answers are used by one thread at a time (the vault's rule); lock_status, window_handle
// and cancel_prompt may be called from any thread meanwhile.

#include <span>
#include <string_view>

#include "apps/quorvalin_desktop/identities/credential_signals.hpp"
#include "apps/quorvalin_desktop/identities/identity_sync.hpp"
#include "apps/quorvalin_desktop/prompt/prompter.hpp"
#include "apps/quorvalin_desktop/requests/response_writer.hpp"
#include "apps/quorvalin_desktop/requests/user_consent.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "apps/quorvalin_desktop/vault/vault_lock.hpp"
#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

class RequestHandler {
 public:
  // Each must outlive the handler; `events` (may be null) gets a line for each prompt.
  RequestHandler(Vault& vault, VaultLock& lock, Prompter& prompter,
                 const EventLog* events = nullptr)
      : vault_(vault), lock_(lock), prompter_(prompter), consent_(vault, lock, prompter, events) {}

  Answer answer(const autofill_provider::PasskeyRegistrationRequest& request);
  Answer answer(const autofill_provider::PasskeyAssertionRequest& request);
  Answer answer(const autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest& request);
  Answer lock_status() const;
  Answer window_handle() const;

  // Ends the open prompt of `context`, if any (its request answers as refused).
  void cancel_prompt(std::string_view context) { prompter_.cancel(context); }
  // Removes a registration whose answer its client will never use (cancelled after it was
  // stored). The vault's thread.
  void roll_back(std::span<const std::uint8_t> credential_id);
  // A site's signal about its passkeys (identities/credential_signals.hpp). The vault's thread.
  void apply_signal(const autofill_provider::CredentialSignal& signal) {
    apply_credential_signal(vault_, identities_, signal);
  }

 private:
  Answer register_passkey(const autofill_provider::PasskeyRegistrationRequest& request);
  template <class Request>
  Answer assert_among(const Request& request, std::vector<CredentialIdentity> candidates);

  Vault& vault_;
  VaultLock& lock_;
  Prompter& prompter_;
  UserConsent consent_;
  IdentitySync identities_;  // the system's list of the passkeys to offer
};

}  // namespace quorvalin_desktop

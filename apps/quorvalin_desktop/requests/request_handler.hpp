#pragma once
// What the desktop answers to each request, with its vault and its software authenticator.
//
//   passkeyRegistration                   a new credential of the first supported algorithm,
//                                         stored (committed) before the answer; Err
//                                         ExcludedCredentialMatched when the vault holds one of
//                                         the excluded IDs for the relying party; Err Internal
//                                         when no requested algorithm is supported
//   passkeyAssertion                      an assertion by the most recently stored of the allowed
//                                         credentials (any of the relying party's when none are
//                                         named); Err CredentialNotFound when there is none
//   passkeyAssertionWithoutUserInterface  the same for the one named credential
//   lockStatus, windowHandle              the vault is always unlocked; the window is visible
//
// Every failure of the vault or of the cryptography becomes Err Internal with its text. The
// passkey answers are used by one thread at a time (the vault's rule); lock_status and
// window_handle touch no vault and may be called from any thread meanwhile.

#include "apps/quorvalin_desktop/identities/identity_sync.hpp"
#include "apps/quorvalin_desktop/requests/response_writer.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

class RequestHandler {
 public:
  // `vault` must outlive the handler.
  explicit RequestHandler(Vault& vault) : vault_(vault) {}

  Answer answer(const autofill_provider::PasskeyRegistrationRequest& request);
  Answer answer(const autofill_provider::PasskeyAssertionRequest& request);
  Answer answer(const autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest& request);
  Answer lock_status() const;
  Answer window_handle() const;

 private:
  Answer register_passkey(const autofill_provider::PasskeyRegistrationRequest& request);
  Answer assert_with(const std::optional<StoredCredential>& credential, std::string_view rp_id,
                     const autofill_provider::Bytes& client_data_hash);

  Vault& vault_;
  IdentitySync identities_;  // the system's list of the passkeys to offer
};

}  // namespace quorvalin_desktop

#pragma once
// What a relying party said about its passkeys (a CredentialSignal from the extension), as the
// desktop logs it: the kind, the relying party (host-name characters only) and what it names, by
// the first four bytes of an ID.

#include <cstdint>
#include <string>

#include "apps/quorvalin_desktop/identities/identity_sync.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

// Brings the vault and the credential identity store in line with what the site said, touching
// only the signal's relying party's passkeys:
//   UnknownCredential       the passkey is hidden (CredentialIdentity::hidden); one of another
//                           relying party is refused and left as it is
//   AllAcceptedCredentials  the user's passkeys of the relying party not in the list are hidden,
//                           hidden ones in the list offered again
//   CurrentUserDetails      the user's passkeys of the relying party take the new user name (the
//                           vault keeps no display name)
// Hidden passkeys leave the store; renamed or unhidden ones are saved to it. Each step is logged;
// a failure is logged and ends the signal. The vault's thread.
void apply_credential_signal(Vault& vault, const IdentitySync& store,
                             const autofill_provider::CredentialSignal& signal);

// "Credential signal from client 1: UnknownCredential for example.com (credential 3f9a1c0d)".
std::string signal_line(std::uint32_t client_id, const autofill_provider::CredentialSignal& signal);

}  // namespace quorvalin_desktop

#pragma once
// The host plays the system's side of the credential identity store for the browser extension:
// which passkeys it may offer in a sign-in field of a page, and, for the one the user picked, the
// sign-in with that identity. The store is read here only; the desktop is never asked, and what
// the store holds goes to the extension's background alone (docs/native-messaging.md):
//   {"id":"3","type":"identities","origin":"https://login.example.com","rpId":"example.com"}
//   -> {"id":"3","result":{"identities":[{"credentialId":"<base64url>","userName":"alice"}]}}

#include <string>
#include <variant>

#include "apps/quorvalin_browser_host/browser_error.hpp"
#include "apps/quorvalin_browser_host/ceremony.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"
#include "platform/authentication_services/credential_identity_store.hpp"

namespace browser_host {

// The store the host reads as the system: that of the application its extension belongs to.
platform::ASCredentialIdentityStore system_identity_store();

// The answer to an identities message: the store's identities of the relying party (`rpId`, or
// the origin's host), in the order they were saved; none when the store cannot be read (logged).
// An origin or rp id the browser's rule refuses is answered with OriginRefused.
// REQUIRES: request.type is Identities.
std::string identities_answer(const HostRequest& request,
                              const platform::ASCredentialIdentityStore& store);

// The ceremony of a get that names the identity the user picked (`credentialId`): the system's
// ASPasskeyCredentialRequest for that identity as the store holds it. A credential the store
// does not hold for the relying party is ASExtensionErrorDomain code 101, as the system finds no
// such identity; the other errors are those of prepare_ceremony. REQUIRES: request.credential_id.
std::variant<Ceremony, BrowserError> prepare_identity_sign_in(
    const HostRequest& request, const platform::ASCredentialIdentityStore& store);

}  // namespace browser_host

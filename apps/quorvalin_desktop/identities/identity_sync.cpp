/*
 * Translates passkeys into the platform's identity type and writes them to the credential identity
 * store. The three writers first ask enabled(), then build platform identities and pass a handler
 * from logged(), so an outcome the store reports ends as a log line and the caller gets no result.
 * With the store disabled, replace_all logs that once at start, while saved and removed return
 * silently.
 */
#include "apps/quorvalin_desktop/identities/identity_sync.hpp"

#include <utility>

#include <fmt/format.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"

namespace quorvalin_desktop {
namespace {

using platform::ASCredentialIdentityStore;
using platform::ASPasskeyCredentialIdentity;

ASPasskeyCredentialIdentity to_platform(const PasskeyIdentity& identity) {
  return ASPasskeyCredentialIdentity(identity.rp_id, identity.user_name, identity.credential_id,
                                     identity.user_handle, identity.record_identifier);
}

// Logs the outcome of one store update described by `what`.
ASCredentialIdentityStore::CompletionHandler logged(std::string what) {
  // The handler owns its text, so it does not depend on the caller's string when the store calls
  // it. A failure without an error object reads "removed a passkey of example.com failed: no
  // reason given".
  return [what = std::move(what)](bool success, const std::optional<platform::Error>& error) {
    if (success) {
      log_line("Credential identity store: " + what);
    } else {
      log_error(fmt::format("Credential identity store: {} failed: {}", what,
                            error ? error->localizedDescription() : "no reason given"));
    }
  };
}

}  // namespace

std::vector<PasskeyIdentity> passkey_identities(const std::vector<CredentialIdentity>& stored) {
  std::vector<PasskeyIdentity> identities;
  identities.reserve(stored.size());
  for (const CredentialIdentity& credential : stored) {
    if (credential.hidden) {
      continue;  // the site does not know it: never offered
    }
    identities.push_back({credential.rp_id, credential.user_name, credential.credential_id,
                          credential.user_handle, std::nullopt});
  }
  return identities;
}

IdentitySync::IdentitySync() : IdentitySync(ASCredentialIdentityStore::sharedStore()) {}

IdentitySync::IdentitySync(ASCredentialIdentityStore store) : store_(std::move(store)) {}

bool IdentitySync::enabled() const {
  bool enabled = false;
  // The flag is a local captured by reference, so this relies on getState calling back before it
  // returns. If the callback does not run, the store counts as disabled.
  store_.getState([&enabled](const platform::ASCredentialIdentityStoreState& state) {
    enabled = state.isEnabled;
  });
  return enabled;
}

void IdentitySync::replace_all(const std::vector<PasskeyIdentity>& all) const {
  if (!enabled()) {
    log_line("Credential identity store: disabled, the passkeys are not offered in sign-in fields");
    return;
  }
  // An empty vault takes this path too: the store is then replaced with an empty list, which
  // clears entries left from before.
  ASCredentialIdentityStore::Identities identities;
  identities.reserve(all.size());
  for (const PasskeyIdentity& identity : all) {
    identities.push_back(to_platform(identity));
  }
  store_.replaceCredentialIdentities(
      identities, logged(fmt::format("replaced with the vault's {} passkeys", all.size())));
}

void IdentitySync::saved(const PasskeyIdentity& identity) const {
  if (enabled()) {
    store_.saveCredentialIdentities({to_platform(identity)},
                                    logged("saved a passkey of " + identity.rp_id));
  }
}

void IdentitySync::removed(std::string_view rp_id,
                           std::span<const std::uint8_t> credential_id) const {
  if (enabled()) {
    // The caller knows just the relying party and the credential ID, so the user name, user handle
    // and record identifier are left empty.
    const ASPasskeyCredentialIdentity identity(
        std::string(rp_id), {}, {credential_id.begin(), credential_id.end()}, {}, std::nullopt);
    store_.removeCredentialIdentities({identity},
                                      logged("removed a passkey of " + std::string(rp_id)));
  }
}

}  // namespace quorvalin_desktop

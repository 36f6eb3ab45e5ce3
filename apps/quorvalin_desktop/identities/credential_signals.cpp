/*
 * Turns one signal from a site into changes to the vault and then to the system's identity store.
 * apply_credential_signal runs apply, which selects passkeys by the signal's kind and hides,
 * unhides or renames them. In all three cases the vault is written first, and the store and the
 * success line follow only if the vault reports the change. signal_line stands apart from this: it
 * formats a signal and touches neither vault nor store.
 */
#include "apps/quorvalin_desktop/identities/credential_signals.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

// Two hex digits a byte, at most four bytes: 3f 9a 1c 0d 77 gives "3f9a1c0d". A shorter ID gives
// fewer digits, an empty one an empty string.
std::string short_hex(const ap::Bytes& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

// The relying party as a log line may show it: a host name's characters, '?' for any other.
std::string printable_rp_id(std::string text) {
  // Works on the parameter's own copy, byte for byte, so the length stays the same: "a_b.com"
  // becomes "a?b.com", and a line break becomes '?' too, which keeps the entry on one line.
  for (char& c : text) {
    const bool host = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    c = host ? c : '?';
  }
  return text;
}

// The name is passed separately because after a rename `identity` still holds the old one. The
// record identifier stays empty, as in passkey_identities, so a passkey saved here looks like one
// written at start.
PasskeyIdentity offered(const CredentialIdentity& identity, std::string user_name) {
  return {identity.rp_id, std::move(user_name), identity.credential_id, identity.user_handle, {}};
}

void hide(Vault& vault, const IdentitySync& store, const CredentialIdentity& identity) {
  // A passkey already hidden stops here, so a repeated signal causes no second vault write, store
  // update or log line.
  if (!identity.hidden && vault.set_hidden(identity.credential_id, true)) {
    store.removed(identity.rp_id, identity.credential_id);
    log_line(fmt::format("Hid credential {} of {}: the site does not know it",
                         short_hex(identity.credential_id), identity.rp_id));
  }
}

void unhide(Vault& vault, const IdentitySync& store, const CredentialIdentity& identity) {
  if (identity.hidden && vault.set_hidden(identity.credential_id, false)) {
    // hide took the whole entry out of the store, so the full identity is saved again, not just a
    // flag.
    store.saved(offered(identity, identity.user_name));
    log_line(fmt::format("Credential {} of {} is offered again: the site accepts it",
                         short_hex(identity.credential_id), identity.rp_id));
  }
}

// The user's passkeys of the signal's relying party (hidden ones too).
std::vector<CredentialIdentity> users_passkeys(Vault& vault, const ap::CredentialSignal& signal) {
  std::vector<CredentialIdentity> found = vault.all_identities();
  // Both fields must match, since a user handle identifies an account only within its own relying
  // party.
  std::erase_if(found, [&signal](const CredentialIdentity& identity) {
    return identity.rp_id != signal.rpId || identity.user_handle != signal.userHandle;
  });
  return found;
}

void apply(Vault& vault, const IdentitySync& store, const ap::CredentialSignal& signal) {
  switch (signal.kind) {
    case ap::CredentialSignalKind::UnknownCredential: {
      // This kind is looked up by credential ID alone, so the relying party has to be compared
      // before anything is hidden. An ID the vault does not hold matches neither branch and
      // changes nothing.
      const auto identity = vault.identity_with_id(signal.credentialId);
      if (identity && identity->rp_id != signal.rpId) {
        log_error(
            fmt::format("Refused to hide credential {}: it is not a passkey of the site "
                        "that signalled it",
                        short_hex(signal.credentialId)));
      } else if (identity) {
        hide(vault, store, *identity);
      }
      return;
    }
    case ap::CredentialSignalKind::AllAcceptedCredentials:
      // The loop runs over a copy, so the vault can change meanwhile. With A and C offered, B
      // hidden and a list of A and B, A stays, B is offered again and C is hidden. An empty list
      // hides all of the user's passkeys at this site.
      for (const CredentialIdentity& identity : users_passkeys(vault, signal)) {
        const auto& accepted = signal.acceptedCredentials;
        const bool listed =
            std::find(accepted.begin(), accepted.end(), identity.credential_id) != accepted.end();
        listed ? unhide(vault, store, identity) : hide(vault, store, identity);
      }
      return;
    case ap::CredentialSignalKind::CurrentUserDetails:
      for (const CredentialIdentity& identity : users_passkeys(vault, signal)) {
        // The order matters: an empty or unchanged name is skipped before the vault is asked to
        // write.
        if (signal.userName.empty() || identity.user_name == signal.userName ||
            !vault.rename(identity.credential_id, signal.userName)) {
          continue;
        }
        // Saving a hidden passkey would offer it again. Its new name is kept in the vault, and
        // unhide saves it from there later.
        if (!identity.hidden) {
          store.saved(offered(identity, signal.userName));
        }
        log_line(fmt::format("Renamed credential {} of {}: the site's current user name",
                             short_hex(identity.credential_id), identity.rp_id));
      }
      return;
  }
}

}  // namespace

void apply_credential_signal(Vault& vault, const IdentitySync& store,
                             const ap::CredentialSignal& signal) {
  // An exception leaves apply's loop part way; passkeys handled before it are not rolled back
  // here.
  try {
    apply(vault, store, signal);
  } catch (const std::exception& error) {
    log_error(fmt::format("A credential signal for {} failed: {}", printable_rp_id(signal.rpId),
                          error.what()));
  }
}

std::string signal_line(std::uint32_t client_id, const ap::CredentialSignal& signal) {
  std::string named;
  switch (signal.kind) {
    case ap::CredentialSignalKind::UnknownCredential:
      named = "credential " + short_hex(signal.credentialId);
      break;
    case ap::CredentialSignalKind::AllAcceptedCredentials:
      // Gives the number of accepted credentials instead of their IDs, so a long list still makes
      // a short line.
      named = fmt::format("user {}, {} accepted credentials", short_hex(signal.userHandle),
                          signal.acceptedCredentials.size());
      break;
    case ap::CredentialSignalKind::CurrentUserDetails:
      named = "user " + short_hex(signal.userHandle);
      break;
  }
  return fmt::format("Credential signal from client {}: {} for {} ({})", client_id,
                     ap::variant_name(signal.kind), printable_rp_id(signal.rpId), named);
}

}  // namespace quorvalin_desktop

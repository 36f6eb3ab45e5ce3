#pragma once
// Keeps the system's credential identity store in step with the vault, as a desktop application
// does for its AutoFill extension: each passkey the desktop stores, deletes or renames is saved to
// or removed from the store at once, and at start the store is replaced with every passkey the
// vault holds, so that whatever happened while the desktop was not running is mended.
//
// The store is only a list of what to offer: a failed update is logged (OS log, error level) and
// never fails the request or the start that made it. Nothing secret goes into the store.
//
// Thread-safety: the methods may be called from any thread (the store's own locking orders
// concurrent writers, in this process or others).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/vault/stored_credential.hpp"
#include "platform/authentication_services/credential_identity_store.hpp"

namespace quorvalin_desktop {

// What the store keeps of one passkey.
struct PasskeyIdentity {
  std::string rp_id;
  std::string user_name;
  std::vector<std::uint8_t> credential_id;
  std::vector<std::uint8_t> user_handle;
  std::optional<std::string> record_identifier;
};

// What the store keeps of each of the vault's passkeys that is not hidden, in the vault's order.
std::vector<PasskeyIdentity> passkey_identities(const std::vector<CredentialIdentity>& stored);

class IdentitySync {
 public:
  // The running program's store: its application's (ASCredentialIdentityStore::sharedStore). A
  // program outside an application bundle (a unit test) has a disabled store and writes nothing.
  IdentitySync();
  explicit IdentitySync(platform::ASCredentialIdentityStore store);

  // At start: the store holds exactly `all`.
  void replace_all(const std::vector<PasskeyIdentity>& all) const;
  // A passkey stored, or renamed (saved again under its relying party and credential ID).
  void saved(const PasskeyIdentity& identity) const;
  // A passkey deleted.
  void removed(std::string_view rp_id, std::span<const std::uint8_t> credential_id) const;

 private:
  // Whether the system takes updates (the store's state).
  bool enabled() const;

  platform::ASCredentialIdentityStore store_;
};

}  // namespace quorvalin_desktop

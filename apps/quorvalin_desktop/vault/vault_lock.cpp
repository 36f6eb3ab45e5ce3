/*
 * Keeps one optional record, guarded by the mutex, whose presence is the unlocked state. unlock
 * fills it, lock empties it, and matches and with_key read it, both returning false when it is
 * empty.
 */
#include "apps/quorvalin_desktop/vault/vault_lock.hpp"

#include <cstring>

#include <sodium.h>

namespace quorvalin_desktop {
namespace {

constexpr std::size_t kHash = crypto_generichash_BYTES;

GuardedBytes hash_password(const GuardedBytes& hash_key, std::span<const std::uint8_t> password) {
  GuardedBytes hash(kHash);
  crypto_generichash(hash.data(), hash.size(), password.data(), password.size(),
                     hash_key.view().data(), hash_key.size());
  return hash;
}

}  // namespace

bool VaultLock::unlocked() const {
  const platform::MutexLock hold(mutex_);
  return unlocked_.has_value();
}

void VaultLock::unlock(GuardedBytes key, const KeyWrap& wrap,
                       std::span<const std::uint8_t> password) {
  GuardedBytes hash_key(crypto_generichash_KEYBYTES);
  crypto_generichash_keygen(hash_key.data());
  // Hashed before the mutex is taken, so other threads wait only for the moves.
  GuardedBytes hash = hash_password(hash_key, password);
  const platform::MutexLock hold(mutex_);
  unlocked_.emplace(Unlocked{std::move(key), std::move(hash_key), std::move(hash), wrap.salt});
}

void VaultLock::lock() {
  const platform::MutexLock hold(mutex_);
  unlocked_.reset();
}

bool VaultLock::matches(std::span<const std::uint8_t> password, const KeyWrap& current) const {
  const platform::MutexLock hold(mutex_);
  // wrap_vault_key draws a new salt each time, so a different salt means the key has been wrapped
  // again since this unlock.
  if (!unlocked_ || unlocked_->salt != current.salt) {
    return false;
  }
  const GuardedBytes hash = hash_password(unlocked_->hash_key, password);
  // Compares in constant time, so timing does not tell how many bytes agree.
  return sodium_memcmp(hash.view().data(), unlocked_->password_hash.view().data(), kHash) == 0;
}

bool VaultLock::with_key(const std::function<void(const GuardedBytes& key)>& use) const {
  std::optional<GuardedBytes> copy;
  {
    const platform::MutexLock hold(mutex_);
    if (!unlocked_) {
      return false;
    }
    copy.emplace(unlocked_->key.size());
    std::memcpy(copy->data(), unlocked_->key.view().data(), copy->size());
  }
  // The mutex is released by now, so the callback may itself call lock or unlocked without
  // deadlocking.
  use(*copy);
  return true;
}

}  // namespace quorvalin_desktop

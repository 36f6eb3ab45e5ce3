#pragma once
// Whether the desktop's vault is unlocked, and while it is, its key.
//
// The vault key is kept only while unlocked, in guarded memory (guarded_bytes.hpp); `lock` wipes
// it. Beside it, a keyed BLAKE2b hash of the master password under a random key of this unlock
// stands for the password, so that a password typed again in a later prompt (user verification
// while unlocked) is checked without another Argon2id derivation. It is worth nothing outside this
// process's memory, where the vault key itself already is, and it holds only for the wrap it was
// made with: once the password has been changed, the old one no longer matches.
//
// Thread-safe: the vault's thread unlocks and uses the key while the server loop asks whether it
// is unlocked and locks it (idle, signal).

#include <functional>
#include <optional>
#include <span>

#include "apps/quorvalin_desktop/vault/guarded_bytes.hpp"
#include "apps/quorvalin_desktop/vault/vault_crypto.hpp"
#include "platform/mutex.hpp"

namespace quorvalin_desktop {

class VaultLock {
 public:
  bool unlocked() const;
  // Keeps `key`, unwrapped from `wrap` with `password`.
  void unlock(GuardedBytes key, const KeyWrap& wrap, std::span<const std::uint8_t> password);
  // Wipes the key and what stands for the password. Harmless when locked.
  void lock();
  // Whether `password` is the one this unlock was made with, for the wrap `current` (the one the
  // vault holds now); false when locked.
  bool matches(std::span<const std::uint8_t> password, const KeyWrap& current) const;
  // Runs `use` with a copy of the key in guarded memory, wiped when `use` returns; false when
  // locked. The lock's own mutex is held only to copy, never while `use` runs (which may wait on
  // the database), so that `unlocked` and `lock` on the server loop never wait for the vault: a
  // `lock` meanwhile wipes the key at once, and the use under way ends with its own copy.
  bool with_key(const std::function<void(const GuardedBytes& key)>& use) const;

 private:
  struct Unlocked {
    GuardedBytes key;
    GuardedBytes hash_key;
    GuardedBytes password_hash;
    Bytes salt;  // of the wrap the password opened
  };
  mutable platform::Mutex mutex_;
  std::optional<Unlocked> unlocked_ GUARDED_BY(mutex_);
};

}  // namespace quorvalin_desktop

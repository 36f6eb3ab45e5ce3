#pragma once
// The master password, as the desktop's prompt and its command line use it: the rules for a new
// one, set-up, unlocking, checking it again while unlocked, changing it, and the growing delay
// after wrong ones. Used by one thread at a time (the vault's rule).

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "apps/quorvalin_desktop/vault/vault_lock.hpp"

namespace quorvalin_desktop {

inline constexpr std::size_t kMinimumPasswordBytes = 8;

// Why `password` cannot be a new master password (or a backup's), e.g. "The password is shorter
// than 8 characters."; nullopt when it can.
std::optional<std::string> new_password_problem(std::span<const std::uint8_t> password);
// A one-line strength hint for a new password, e.g. "Strength: weak: use 12 or more characters,
// or several words".
std::string strength_hint(std::span<const std::uint8_t> password);

enum class PasswordCheck {
  Verified,  // the master password: the vault is unlocked with it (it may have been already)
  Wrong,     // not the master password: nothing changed
  NotSetUp,  // the vault has no master password yet
};

// Checks `password` against `vault`'s master password and unlocks `lock` with it. While unlocked
// with that password, this costs no key derivation. An unlock also seals the keys in the clear
// that an earlier version wrote.
PasswordCheck check_password(Vault& vault, VaultLock& lock, std::span<const std::uint8_t> password);

// Gives `vault` the master password `password` (sealing the keys an earlier version left in the
// clear) and unlocks `lock`. False when another process set the vault up first (nothing done).
// REQUIRES: new_password_problem(password) is nullopt.
bool set_up_vault(Vault& vault, VaultLock& lock, std::span<const std::uint8_t> password,
                  PasswordHashLimits limits = moderate_limits());

enum class PasswordChange { Changed, Wrong, NotSetUp, ChangedMeanwhile };
// Re-wraps the vault key under `replacement` when `current` is the master password; no sealed key
// is touched. REQUIRES: new_password_problem(replacement) is nullopt.
PasswordChange change_password(Vault& vault, std::span<const std::uint8_t> current,
                               std::span<const std::uint8_t> replacement);

// The growing delay after wrong passwords in a row: 250 ms after the first, doubling, at most
// 8 s; a right one starts over.
class FailedAttempts {
 public:
  // Counts one more wrong password; the time to wait before the refusal is given.
  std::chrono::milliseconds failed();
  void succeeded() { count_ = 0; }
  unsigned count() const { return count_; }

 private:
  unsigned count_ = 0;
};

}  // namespace quorvalin_desktop

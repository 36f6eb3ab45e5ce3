/*
 * Joins the stored key wrap, the key derivation and the in-memory lock into the operations on a
 * master password. Checking and set-up obtain the vault key, let the vault store or seal with it,
 * and then hand it over to the lock. Changing the password works on the stored wrap alone and
 * takes no lock. Rating a new password and counting failures stand apart and touch no vault.
 */
#include "apps/quorvalin_desktop/vault/master_password.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quorvalin_desktop {
namespace {

constexpr std::chrono::milliseconds kFirstDelay{250};
constexpr std::chrono::milliseconds kLongestDelay{8000};
constexpr std::size_t kStrongLength = 16;
constexpr std::size_t kFairLength = 12;

// Letters, digits, others: how many of the kinds of characters occur.
int character_kinds(std::span<const std::uint8_t> password) {
  bool lower = false, upper = false, digit = false, other = false;
  for (const std::uint8_t c : password) {
    lower = lower || std::islower(c) != 0;
    upper = upper || std::isupper(c) != 0;
    digit = digit || std::isdigit(c) != 0;
    other = other || std::isalnum(c) == 0;
  }
  return int{lower} + int{upper} + int{digit} + int{other};
}

}  // namespace

std::optional<std::string> new_password_problem(std::span<const std::uint8_t> password) {
  if (password.size() < kMinimumPasswordBytes) {
    return fmt::format("The password is shorter than {} characters.", kMinimumPasswordBytes);
  }
  return std::nullopt;
}

// Length can replace variety: 16 bytes are strong whatever they are, 12 need three kinds of
// characters. With two kinds, 12 bytes are fair and 11 are weak; with three kinds, 8 are already
// fair.
std::string strength_hint(std::span<const std::uint8_t> password) {
  const int kinds = character_kinds(password);
  if (password.size() >= kStrongLength || (password.size() >= kFairLength && kinds >= 3)) {
    return "Strength: strong";
  }
  if (password.size() >= kFairLength || (password.size() >= kMinimumPasswordBytes && kinds >= 3)) {
    return "Strength: fair: a few more characters or words make it strong";
  }
  return "Strength: weak: use 12 or more characters, or several words";
}

PasswordCheck check_password(Vault& vault, VaultLock& lock,
                             std::span<const std::uint8_t> password) {
  const std::optional<KeyWrap> wrap = vault.key_wrap();
  if (!wrap) {
    return PasswordCheck::NotSetUp;
  }
  if (lock.matches(password, *wrap)) {
    return PasswordCheck::Verified;
  }
  std::optional<GuardedBytes> key = unwrap_vault_key(*wrap, password);
  if (!key) {
    return PasswordCheck::Wrong;
  }
  // Has to come before the unlock, which moves the key away. If sealing throws, the lock has not
  // been given the key.
  vault.seal_unsealed(*key);
  lock.unlock(std::move(*key), *wrap, password);
  return PasswordCheck::Verified;
}

bool set_up_vault(Vault& vault, VaultLock& lock, std::span<const std::uint8_t> password,
                  PasswordHashLimits limits) {
  NewVaultKey created = make_vault_key(password, limits);
  if (!vault.set_up(created.wrap, created.key)) {
    return false;
  }
  lock.unlock(std::move(created.key), created.wrap, password);
  return true;
}

PasswordChange change_password(Vault& vault, std::span<const std::uint8_t> current,
                               std::span<const std::uint8_t> replacement) {
  const std::optional<KeyWrap> wrap = vault.key_wrap();
  if (!wrap) {
    return PasswordChange::NotSetUp;
  }
  const std::optional<GuardedBytes> key = unwrap_vault_key(*wrap, current);
  if (!key) {
    return PasswordChange::Wrong;
  }
  // The same limits, a new salt: only the wrap changes.
  const KeyWrap rewrapped = wrap_vault_key(*key, replacement, wrap->limits);
  // The vault compares the wrap read above with the stored one, so a change made by another
  // process during the slow derivations is reported, not overwritten.
  return vault.replace_key_wrap(*wrap, rewrapped) ? PasswordChange::Changed
                                                  : PasswordChange::ChangedMeanwhile;
}

std::chrono::milliseconds FailedAttempts::failed() {
  ++count_;
  // The first failure gives 0 doublings and 250 ms, the third 2 and 1000 ms, the sixth 5 and 8000
  // ms. The cap at 5 also keeps the shift in range however high the count goes.
  const unsigned doublings = std::min(count_ - 1, 5u);
  return std::min(kFirstDelay * (1u << doublings), kLongestDelay);
}

}  // namespace quorvalin_desktop

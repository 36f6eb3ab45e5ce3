/*
 * Carries out one command against a vault file and turns the outcome into an exit status.
 * run_command picks the handler; renaming, deleting, unhiding and exporting first open a VaultLock
 * through unlock, and importing does so once the backup has been decrypted. Where passkeys change,
 * the vault is written first and IdentitySync is told only after that succeeded, so the system's
 * store does not run ahead of the vault. Listing needs no lock, and locking a desktop works by
 * signal without opening the vault.
 */
#include "apps/quorvalin_desktop/cli/commands.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/cli/terminal.hpp"
#include "apps/quorvalin_desktop/identities/identity_sync.hpp"
#include "apps/quorvalin_desktop/server/instance_lock.hpp"
#include "apps/quorvalin_desktop/vault/backup.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "webauthn/base64url.hpp"

namespace quorvalin_desktop {
namespace {

constexpr int kAttempts = 3;

// Gives back 1, the status for refused or failed, so that a handler can report and leave in one
// statement.
int refuse(const std::string& reason) {
  std::fprintf(stderr, "quorvalin-desktop: %s\n", reason.c_str());
  return 1;
}

// Asks for the master password until it unlocks `lock` (at most kAttempts, each wrong one
// refused after the growing delay).
bool unlock(Vault& vault, VaultLock& lock) {
  // Lives as long as this one call, so the delays start afresh with each run of a command.
  FailedAttempts failures;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::optional<SecretBytes> password = read_password("Master password: ");
    if (!password) {
      refuse("no master password was typed; nothing changed");
      return false;
    }
    switch (check_password(vault, lock, password->view())) {
      case PasswordCheck::Verified:
        return true;
      case PasswordCheck::NotSetUp:
        refuse("the vault has no master password yet: run quorvalin-desktop setup");
        return false;
      case PasswordCheck::Wrong:
        std::this_thread::sleep_for(failures.failed());
        std::fprintf(stderr, "The master password is wrong.\n");
        // Leaves only the switch; the loop then asks again, and after the last attempt falls
        // through to the false below.
        break;
    }
  }
  return false;
}

// Reports a malformed or empty ID itself, so the caller only has to choose the exit status.
std::optional<Bytes> credential_id(const std::string& text) {
  std::optional<Bytes> id = webauthn::decode_base64url(text);
  if (!id || id->empty()) {
    refuse("'" + text + "' is not a credential ID (base64url, as `passkeys list` shows it)");
    return std::nullopt;
  }
  return id;
}

int set_up(Vault& vault) {
  // An early look that spares the user typing a password in vain. It does not decide: another
  // process may set the vault up during the prompt, which is why the result of set_up_vault is
  // checked as well.
  if (vault.key_wrap()) {
    return refuse("the vault " + vault.path() + " has a master password already");
  }
  const std::optional<SecretBytes> password = read_new_password("master password");
  if (!password) {
    return refuse("no master password was chosen; nothing changed");
  }
  VaultLock lock;
  if (!set_up_vault(vault, lock, password->view())) {
    return refuse("the vault got a master password meanwhile; nothing changed");
  }
  std::printf("The vault %s has its master password.\n", vault.path().c_str());
  return 0;
}

int list(Vault& vault) {
  for (const CredentialIdentity& identity : vault.all_identities()) {
    std::printf("%s\t%s\t%s%s\n", webauthn::encode_base64url(identity.credential_id).c_str(),
                identity.rp_id.c_str(), identity.user_name.c_str(),
                identity.hidden ? "\thidden" : "");
  }
  return 0;
}

// Handles unhide, rename and delete. Whatever is neither "unhide" nor "rename" reaches the
// deletion at the end, so a new subcommand needs its own branch before it. Expects an ID in
// words[2] and, for a rename, the name in words[3].
int rename_or_delete(Vault& vault, const std::vector<std::string>& words) {
  const bool renaming = words[1] == "rename";
  const std::optional<Bytes> id = credential_id(words[2]);
  if (!id) {
    // A malformed ID is bad usage, hence 2 rather than 1, and is found before the password is
    // asked for.
    return 2;
  }
  VaultLock lock;
  if (!unlock(vault, lock)) {
    return 1;
  }
  // Fetched before any change because the deletion below still needs the site and user name once
  // the vault no longer has the entry.
  const std::optional<CredentialIdentity> identity = vault.identity_with_id(*id);
  const IdentitySync store;
  if (!identity) {
    return refuse("the vault holds no passkey " + words[2]);
  }
  if (words[1] == "unhide") {
    // False here, as with rename and remove below, means the passkey vanished after the lookup,
    // for example through the running desktop. Returning at once keeps the identity store from
    // being told of a passkey that is gone.
    if (!vault.set_hidden(*id, false)) {
      return refuse("the passkey " + words[2] + " was deleted meanwhile");
    }
    store.saved(
        {identity->rp_id, identity->user_name, identity->credential_id, identity->user_handle, {}});
    std::printf("%s on %s is offered again.\n", words[2].c_str(), identity->rp_id.c_str());
    return 0;
  }
  if (renaming) {
    if (!vault.rename(*id, words[3])) {
      return refuse("the passkey " + words[2] + " was deleted meanwhile");
    }
    store.saved({identity->rp_id, words[3], identity->credential_id, identity->user_handle, {}});
    std::printf("Renamed %s on %s to %s.\n", words[2].c_str(), identity->rp_id.c_str(),
                words[3].c_str());
    return 0;
  }
  if (!vault.remove(*id)) {
    return refuse("the passkey " + words[2] + " was deleted meanwhile");
  }
  store.removed(identity->rp_id, identity->credential_id);
  std::printf("Deleted %s (%s on %s).\n", words[2].c_str(), identity->user_name.c_str(),
              identity->rp_id.c_str());
  return 0;
}

int lock_desktop(const std::vector<std::string>& sockets) {
  bool any = false;
  for (const std::string& socket : sockets) {
    // A socket without a holder is skipped rather than treated as an error; the first desktop that
    // cannot be signalled ends the loop, leaving later sockets untried.
    const std::optional<pid_t> pid = InstanceLock::holder_of(socket);
    if (!pid) {
      continue;
    }
    if (auto problem = signal_desktop(*pid, socket, SIGUSR1)) {
      return refuse("cannot lock the desktop serving " + socket + ": " + *problem);
    }
    std::printf("Locked the desktop serving %s (process %d).\n", socket.c_str(), *pid);
    any = true;
  }
  if (!any) {
    std::printf("No desktop is running; its vault is locked.\n");
  }
  return 0;
}

// Uses its own loop instead of unlock because change_password needs the current password itself,
// not an opened lock.
int change(Vault& vault) {
  FailedAttempts failures;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::optional<SecretBytes> current = read_password("Current master password: ");
    if (!current) {
      return 1;
    }
    const std::optional<KeyWrap> wrap = vault.key_wrap();
    if (!wrap) {
      return refuse("the vault has no master password yet: run quorvalin-desktop setup");
    }
    // Tests the current password before a new one is asked for, so a typing mistake costs one
    // attempt and not two further prompts.
    if (!unwrap_vault_key(*wrap, current->view())) {
      std::this_thread::sleep_for(failures.failed());
      std::fprintf(stderr, "The master password is wrong.\n");
      continue;
    }
    const std::optional<SecretBytes> replacement = read_new_password("master password");
    if (!replacement) {
      return refuse("no new master password was chosen; nothing changed");
    }
    switch (change_password(vault, current->view(), replacement->view())) {
      case PasswordChange::Changed:
        std::printf("The master password is changed.\n");
        return 0;
      case PasswordChange::ChangedMeanwhile:
        return refuse("the master password was changed meanwhile; nothing changed");
      // The current password opened the wrap a moment ago, so being refused now means the vault
      // changed while the new password was being typed.
      case PasswordChange::Wrong:
      case PasswordChange::NotSetUp:
        return refuse("the master password was changed meanwhile; nothing changed");
    }
  }
  return 1;
}

// Every passkey with its private key opened.
std::vector<StoredCredential> everything(Vault& vault, const VaultLock& lock) {
  // The key is reachable only inside with_key's callback, so all private keys are opened within
  // it. The result holds them decrypted; keep it short-lived.
  std::vector<StoredCredential> out;
  lock.with_key([&](const GuardedBytes& key) {
    for (const CredentialIdentity& identity : vault.all_identities()) {
      out.push_back({identity.credential_id, identity.rp_id, identity.user_name,
                     identity.user_handle, identity.algorithm, vault.private_key(identity, key)});
    }
  });
  return out;
}

int export_to(Vault& vault, const std::string& path) {
  // lstat does not follow links, so even a dangling link counts as existing. This check only saves
  // the prompts; O_EXCL at the open below settles the matter if a file appears in between.
  if (struct stat metadata{}; ::lstat(path.c_str(), &metadata) == 0) {
    return refuse(path + " exists already; a backup is written to a new file only");
  }
  VaultLock lock;
  if (!unlock(vault, lock)) {
    return 1;
  }
  const std::vector<StoredCredential> credentials = everything(vault, lock);
  const std::optional<SecretBytes> password = read_new_password("backup password");
  if (!password) {
    return refuse("no backup password was chosen; nothing written");
  }
  const Bytes file = write_backup(credentials, password->view());
  // Never over another file, never through a link; owner-only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return refuse(fmt::format("cannot create {}: {}", path, std::strerror(errno)));
  }
  // A short write counts as failure, and fsync must succeed too, so success is not reported for
  // data the system has yet to write out.
  const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  // Removing the path is right here because O_EXCL guarantees that this call created the file.
  if (!written) {
    ::unlink(path.c_str());
    return refuse("cannot write " + path);
  }
  std::printf("Exported %zu passkeys to %s.\n", credentials.size(), path.c_str());
  return 0;
}

int import_from(Vault& vault, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return refuse("cannot read " + path);
  }
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Starts out holding an empty list, but the loop assigns it before it is examined, unless the
  // input ends and the function returns.
  std::variant<std::vector<StoredCredential>, std::string> read;
  FailedAttempts failures;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::optional<SecretBytes> password = read_password("Backup password: ");
    if (!password) {
      return 1;
    }
    read = read_backup(file, password->view());
    const auto* problem = std::get_if<std::string>(&read);
    if (problem == nullptr) {
      break;
    }
    // The wording of the problem steers the loop: a text containing "password" leads to another
    // attempt, any other ends the import. Changing the messages of read_backup therefore changes
    // the behaviour here.
    if (problem->find("password") == std::string::npos) {
      return refuse("cannot import " + path + ": " + *problem);
    }
    std::this_thread::sleep_for(failures.failed());
    std::fprintf(stderr, "The backup password is wrong, or the file was changed.\n");
  }
  const auto* credentials = std::get_if<std::vector<StoredCredential>>(&read);
  // Reached with a problem still in `read` only after the last wrong password, which has been
  // reported already.
  if (credentials == nullptr) {
    return 1;
  }
  VaultLock lock;
  // A backup can be restored into a new vault, which gets its master password on the way. Both
  // branches must leave `lock` open, since with_key below needs the vault key to seal the imported
  // private keys.
  if (!vault.key_wrap()) {
    std::fprintf(stderr, "The vault has no master password yet.\n");
    const std::optional<SecretBytes> password = read_new_password("master password");
    if (!password || !set_up_vault(vault, lock, password->view())) {
      return refuse("the vault got no master password; nothing imported");
    }
  } else if (!unlock(vault, lock)) {
    return 1;
  }
  std::size_t added = 0;
  const IdentitySync store;
  lock.with_key([&](const GuardedBytes& key) {
    for (const StoredCredential& credential : *credentials) {
      // A passkey already present keeps its current name and state. With five in the backup and
      // two of them here, the closing line reads "Imported 3 passkeys (2 already in the vault)".
      if (vault.identity_with_id(credential.credential_id)) {
        continue;
      }
      vault.add(credential, key);
      store.saved({credential.rp_id,
                   credential.user_name,
                   credential.credential_id,
                   credential.user_handle,
                   {}});
      ++added;
    }
  });
  std::printf("Imported %zu passkeys (%zu already in the vault).\n", added,
              credentials->size() - added);
  return 0;
}

}  // namespace

// Relies on the caller for the word count: `words` must not be empty, and the handlers index
// words[1] to words[3] unchecked.
int run_command(const CommandLine& command) {
  const std::vector<std::string>& words = command.words;
  // Comes before the Vault is constructed, so locking does not depend on the vault file.
  if (words.front() == "lock") {
    return lock_desktop(command.sockets);
  }
  Vault vault(command.vault_path);
  if (words.front() == "setup") {
    return set_up(vault);
  }
  if (words.front() == "change-password") {
    return change(vault);
  }
  if (words.front() == "export") {
    return export_to(vault, words[1]);
  }
  if (words.front() == "import") {
    return import_from(vault, words[1]);
  }
  if (words[1] == "list") {
    return list(vault);
  }
  return rename_or_delete(vault, words);
}

}  // namespace quorvalin_desktop

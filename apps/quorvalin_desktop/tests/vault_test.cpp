// The vault on real files: what add() returns from survives the process, the files are
// owner-only, lookups keep to their relying party, and two writers at once lose nothing.
#include "apps/quorvalin_desktop/vault/vault.hpp"

#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/tests/vault_files.hpp"
#include "testing/temporary_directory.hpp"

namespace quorvalin_desktop {
namespace {

using test_support::TemporaryDirectory;

// Runs the vault on real files with a ready-made random key, so no password or lock is involved.
// Every credential is computed from a small number and a site, which lets a test rebuild the
// expected value, or just its ID with credential(n, ""), instead of keeping it. Tests open their
// own Vault on the fixture's path, since some need it in a child process, in two threads or only
// after files have been prepared. Results are read back through lookups, file modes and the text
// of VaultError.
StoredCredential credential(std::uint8_t id, std::string rp_id) {
  // The number is part of the key, so a key returned for the wrong credential is noticed; the zero
  // byte inside would cut the key short if it were handled as text.
  const Bytes key = {0x30, 0x2E, id, 0x00, 0xFF};
  return StoredCredential{
      {id, 0xC0, 0xDE}, std::move(rp_id), "user" + std::to_string(id), {0x07, id}, -7,
      SecretBytes(key)};
}

// Compares the listed fields first and then opens the private key, which needs the vault and its
// key. If nothing was found, the assertion leaves this helper before the optional is read.
void expect_same(Vault& vault, const std::optional<CredentialIdentity>& found,
                 const StoredCredential& expected, const GuardedBytes& key) {
  ASSERT_TRUE(found);
  EXPECT_EQ(found->credential_id, expected.credential_id);
  EXPECT_EQ(found->rp_id, expected.rp_id);
  EXPECT_EQ(found->user_name, expected.user_name);
  EXPECT_EQ(found->user_handle, expected.user_handle);
  EXPECT_EQ(found->algorithm, expected.algorithm);
  EXPECT_TRUE(
      std::ranges::equal(vault.private_key(*found, key).view(), expected.private_key.view()));
}

// The credential stored last for the site, which relies on identities() listing the newest first.
// An empty `ids` means no filter.
std::optional<CredentialIdentity> latest(Vault& vault, std::string_view rp_id,
                                         const std::vector<Bytes>& ids = {}) {
  auto found = vault.identities(rp_id, ids);
  return found.empty() ? std::nullopt : std::optional(std::move(found.front()));
}

// Keeps the permission bits, with setuid, setgid and sticky, and drops the file type. If stat
// fails, the zeroed struct makes the result 0.
mode_t mode_of(const std::string& path) {
  struct stat metadata {};
  EXPECT_EQ(::stat(path.c_str(), &metadata), 0) << path;
  return metadata.st_mode & 07777;
}

class VaultTest : public ::testing::Test {
 protected:
  TemporaryDirectory directory_;
  // Neither "group" nor "sub" exists yet, so opening the vault has to create both.
  const std::string path_ = directory_ / "group/sub/vault.sqlite3";
  const GuardedBytes key_ = testing_support::random_vault_key();
};

// The child stores a credential and ends without closing anything, as a crash would; the next
// process still finds it.
TEST_F(VaultTest, ACredentialIsDurableOnceAddReturns) {
  // Forked before any Vault is open, because an SQLite connection must not be carried into a child
  // process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so the Vault's destructor never runs and only what add()
    // itself put on disk can be found later.
    Vault vault(path_);
    vault.add(credential(1, "example.com"), key_);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Status 0 means that add() returned in the child; otherwise the checks below would say nothing
  // about durability.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Vault reopened(path_);
  expect_same(reopened, reopened.identity("example.com", credential(1, "").credential_id),
              credential(1, "example.com"), key_);
  EXPECT_EQ(reopened.size(), 1u);
}

// "loose" gets its mode by chmod, since the mode given to open is reduced by the umask. It is an
// empty file, which SQLite opens as a new database.
TEST_F(VaultTest, FileAndNewDirectoriesAreOwnerOnly) {
  ::close(::open((directory_ / "loose").c_str(), O_CREAT | O_WRONLY, 0666));
  ::chmod((directory_ / "loose").c_str(), 0644);
  {
    Vault vault(path_);
    vault.add(credential(1, "example.com"), key_);
    Vault existing(directory_ / "loose");
  }
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(directory_ / "group"), 0700u);
  EXPECT_EQ(mode_of(directory_ / "group/sub"), 0700u);
  EXPECT_EQ(mode_of(directory_ / "loose"), 0600u) << "an existing file is tightened";
}

TEST_F(VaultTest, LookupsKeepToTheRelyingParty) {
  Vault vault(path_);
  vault.add(credential(1, "a.example"), key_);
  vault.add(credential(2, "b.example"), key_);
  vault.add(credential(3, "a.example"), key_);
  vault.add(credential(4, "b.example"), key_);

  EXPECT_FALSE(vault.identity("b.example", credential(1, "").credential_id));
  expect_same(vault, latest(vault, "a.example"), credential(3, "a.example"), key_);
  // Of the two IDs asked for, 4 belongs to the other site and drops out; 3 is newer but was not
  // asked for, so 1 is left.
  expect_same(vault,
              latest(vault, "a.example",
                     {credential(1, "").credential_id, credential(4, "").credential_id}),
              credential(1, "a.example"), key_);
  EXPECT_FALSE(latest(vault, "a.example", {credential(2, "").credential_id}));
  EXPECT_FALSE(latest(vault, "c.example"));
  const auto both = vault.identities("a.example");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].user_name, "user3") << "stored last first";
  EXPECT_EQ(both[1].user_name, "user1");
  // One match is enough, so the unknown ID beside it does no harm.
  EXPECT_TRUE(vault.holds_any("a.example", {{0xFF}, credential(3, "").credential_id}));
  EXPECT_FALSE(vault.holds_any("a.example", {credential(2, "").credential_id, {}}));
  // An empty list holds nothing here, whereas for identities() it means every credential of the
  // site.
  EXPECT_FALSE(vault.holds_any("a.example", {}));
}

// A vault whose home another user owns or can write to is refused before a byte of it is read,
// and nothing of it is changed (an other-writable file is not quietly tightened).
TEST_F(VaultTest, AContainerOrFileThatIsNotTheUsersAloneIsRefused) {
  constexpr uid_t kOtherUser = 12345;
  const std::string user = std::to_string(::geteuid());
  struct Case {
    const char* name;
    std::string target;  // relative to the container; "" is the container itself
    mode_t mode;
    bool chown_to_other;
    std::string reason;
  };
  // Each case makes one thing wrong, and the expected reason names the owner or the exact mode. In
  // the journal case only the "-wal" file exists, so it has to be checked even without a vault
  // file beside it.
  const std::vector<Case> cases = {
      {"container of another user", "", 0700, true,
       "it is owned by uid 12345, not by this user (uid " + user + ")"},
      {"world-writable container", "", 0777, false, "group and others can write to it (mode 0777)"},
      {"group-writable container", "", 0730, false, "its group can write to it (mode 0730)"},
      {"vault of another user", "vault.sqlite3", 0600, true,
       "it is owned by uid 12345, not by this user (uid " + user + ")"},
      {"vault others can write", "vault.sqlite3", 0602, false,
       "others can write to it (mode 0602)"},
      {"journal of another user", "vault.sqlite3-wal", 0600, true,
       "it is owned by uid 12345, not by this user (uid " + user + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string container = directory_ / c.name;
    ASSERT_EQ(::mkdir(container.c_str(), 0700), 0);
    const std::string target = c.target.empty() ? container : container + "/" + c.target;
    if (!c.target.empty()) {
      ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    // Set explicitly because the umask may have removed bits at creation, and before the chown,
    // after which only root could still do it.
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    // Giving a file away needs root. Without it the case counts as failed, not as skipped, and the
    // loop goes on with the next one.
    if (c.chown_to_other && ::chown(target.c_str(), kOtherUser, kOtherUser) != 0) {
      ADD_FAILURE() << "cannot give " << target << " to another user (not root?)";
      continue;
    }
    try {
      Vault vault(container + "/vault.sqlite3");
      ADD_FAILURE() << "the vault was opened";
    } catch (const VaultError& error) {
      EXPECT_EQ(std::string(error.what()), "Refusing " + target + ": " + c.reason);
    }
    // The refusal leaves the mode alone: 0602 stays 0602, while the merely readable 0644 of
    // "loose" is tightened in the test above.
    EXPECT_EQ(mode_of(target), c.mode);
  }
}

// The ID is unique across the whole vault, not per site: the second add names another site and is
// still refused, leaving the first credential in place.
TEST_F(VaultTest, ACredentialIdIsStoredOnce) {
  Vault vault(path_);
  vault.add(credential(1, "a.example"), key_);
  try {
    vault.add(credential(1, "b.example"), key_);
    FAIL() << "a second credential with the same ID was stored";
  } catch (const VaultError& error) {
    EXPECT_STREQ(error.what(),
                 "vault query failed: UNIQUE constraint failed: credentials.credential_id");
  }
  EXPECT_EQ(vault.size(), 1u);
}

// Each thread opens its own Vault, so the creation of the directories and the database can
// coincide as well as the writes. The IDs 0 to 39 and 100 to 139 do not overlap and fit into a
// byte, so every add must succeed and 80 credentials must be there at the end.
TEST_F(VaultTest, TwoWritersAtOnceLoseNothing) {
  constexpr int kEach = 40;
  auto write = [this](std::uint8_t first) {
    Vault vault(path_);
    for (int i = 0; i < kEach; ++i) {
      vault.add(credential(static_cast<std::uint8_t>(first + i), "example.com"), key_);
    }
  };
  std::thread a(write, 0);
  std::thread b(write, 100);
  a.join();
  b.join();
  Vault vault(path_);
  EXPECT_EQ(vault.size(), 2u * kEach);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_TRUE(
        vault.identity("example.com", credential(static_cast<std::uint8_t>(i), "").credential_id));
    EXPECT_TRUE(vault.identity("example.com",
                               credential(static_cast<std::uint8_t>(100 + i), "").credential_id));
  }
}

// Both calls report whether the ID was found: renaming an unknown one or removing the same one
// twice returns false and does not throw.
TEST_F(VaultTest, RenameAndRemoveTouchOnlyTheirCredential) {
  Vault vault(path_);
  vault.add(credential(1, "a.example"), key_);
  vault.add(credential(2, "a.example"), key_);
  EXPECT_TRUE(vault.rename(credential(1, "").credential_id, "alice at work"));
  EXPECT_FALSE(vault.rename(Bytes{0xEE}, "nobody"));
  EXPECT_TRUE(vault.remove(credential(2, "").credential_id));
  EXPECT_FALSE(vault.remove(credential(2, "").credential_id));
  const auto all = vault.all_identities();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].user_name, "alice at work");
  StoredCredential renamed = credential(1, "a.example");
  renamed.user_name = "alice at work";
  // rename() is given no vault key and so cannot seal anything again; the private key still
  // opening shows that it is not bound to the user name.
  expect_same(vault, all[0], renamed, key_);
}

}  // namespace
}  // namespace quorvalin_desktop

// The vault's secrets on disk and in memory: no private key in the clear in any of its files,
// keys bound to their credential and site, a vault of the earlier version sealed in place on its
// first unlock, wrong passwords refused with nothing changed, a new password that re-wraps the
// vault key only, and a lock that forgets the key.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/authenticator/key_pair.hpp"
#include "apps/quorvalin_desktop/tests/vault_files.hpp"
#include "apps/quorvalin_desktop/vault/backup.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "testing/temporary_directory.hpp"

namespace quorvalin_desktop {
namespace {

using testing_support::vault_files_hold;

// Exercises the vault's secrets through the vault, lock and password calls, then checks them from
// outside with raw SQLite queries and a byte search of the files on disk. Tests that need a vault
// key first set a password, which leaves the lock open; with_key() then lends that key to the
// vault calls that seal or open a private key. Listing identities needs no key. Set-ups pass the
// smallest derivation limits, except in the test of the defaults. The password rules and the
// backup format are tested without a vault.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs a whole script, as sqlite3_exec takes several statements in one string. A failed open
// leaves only this helper, so the calling test goes on with the failure recorded.
void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  // Freed only after the message above has been printed; on success the pointer is still null,
  // which sqlite3_free accepts.
  sqlite3_free(error);
  sqlite3_close(db);
}

// A file that cannot be opened gives an empty string and no error here; in the migration test the
// count of three stored keys would then fail.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every row's private key column as it is stored.
std::vector<Bytes> stored_key_columns(const std::string& path) {
  std::vector<Bytes> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  // Ordered by id so that two reads can be compared as whole lists, and so that index i can be
  // paired with an identity.
  sqlite3_prepare_v2(db, "SELECT private_key FROM credentials ORDER BY id", -1, &query, nullptr);
  while (sqlite3_step(query) == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 0));
    // Copied at once: SQLite's blob pointer is valid only until the next step or the finalize.
    out.emplace_back(data, data + sqlite3_column_bytes(query, 0));
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return out;
}

// Each test gets a new directory, an empty vault and a closed lock, so a test has to call set_up()
// before add() or private_key().
class SealedVaultTest : public ::testing::Test {
 protected:
  bool set_up(std::string_view password) {
    return set_up_vault(vault_, lock_, bytes(password), smallest_limits());
  }
  // Stores the credential under the ID {id, 0x51}, so add(1, ...) is found again as Bytes{1, 0x51}
  // and in SQL as x'0151'. The algorithm is recorded as -7 whatever key is passed. with_key() runs
  // the lambda only while the lock is open; otherwise nothing is stored.
  void add(std::uint8_t id, const std::string& rp_id, const SecretBytes& key) {
    lock_.with_key([&](const GuardedBytes& vault_key) {
      vault_.add({{id, 0x51}, rp_id, "user", {id}, -7, SecretBytes(key.view())}, vault_key);
    });
  }
  // Opens the key through the fixture's lock. With the lock closed the lambda does not run, so the
  // expectation fails and the result stays empty.
  SecretBytes private_key(const CredentialIdentity& identity) {
    SecretBytes out;
    EXPECT_TRUE(
        lock_.with_key([&](const GuardedBytes& key) { out = vault_.private_key(identity, key); }));
    return out;
  }

  // The order of these members matters: path_ is built from directory_ and vault_ from path_, and
  // destruction runs in reverse, so the vault is closed before its directory goes.
  test_support::TemporaryDirectory directory_;
  const std::string path_ = directory_ / "vault.sqlite3";
  Vault vault_{path_};
  VaultLock lock_;
};

// Real keys of both algorithms: none of their bytes is anywhere in the files, while what is not
// secret stays readable without a key.
TEST_F(SealedVaultTest, NoPrivateKeyIsInTheFilesInTheClear) {
  ASSERT_TRUE(set_up("a master password"));
  std::vector<SecretBytes> keys;
  for (std::uint8_t i = 0; i < 4; ++i) {
    // Even numbers get ES256 and odd ones EdDSA, two keys of each.
    keys.push_back(
        KeyPair::generate(i % 2 ? CoseAlgorithm::EdDsa : CoseAlgorithm::Es256).private_key());
    add(i, "example.com", keys.back());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(vault_files_hold(path_, keys[i].view()));
  }
  lock_.lock();
  Vault other(path_);
  EXPECT_EQ(other.identities("example.com").size(), 4u) << "identities are listed while locked";
  // Also the control for the searches above: the same search does find text that is stored in the
  // clear, so their misses mean something.
  EXPECT_TRUE(vault_files_hold(path_, bytes("example.com")));
}

// A sealed key opens only for the row it was sealed for.
TEST_F(SealedVaultTest, AKeyMovedToAnotherCredentialOrSiteDoesNotOpen) {
  ASSERT_TRUE(set_up("a master password"));
  const SecretBytes key = KeyPair::generate(CoseAlgorithm::Es256).private_key();
  add(1, "bank.example", key);
  add(2, "bank.example", key);
  EXPECT_TRUE(std::ranges::equal(
      private_key(*vault_.identity("bank.example", Bytes{1, 0x51})).view(), key.view()));
  // The order of the two statements matters. The first moves credential 1 to another site, which
  // makes it the one row the second statement's subquery finds; the second then copies its sealed
  // key over that of credential 2. Row 1 now has its own key under a wrong site, row 2 the right
  // site with another credential's key.
  run_sql(path_,
          "UPDATE credentials SET rp_id = 'evil.example' WHERE credential_id = x'0151';"
          "UPDATE credentials SET private_key = (SELECT private_key FROM credentials WHERE "
          "rp_id = 'evil.example') WHERE credential_id = x'0251'");
  for (const auto& [rp_id, id] :
       {std::pair{"evil.example", Bytes{1, 0x51}}, std::pair{"bank.example", Bytes{2, 0x51}}}) {
    SCOPED_TRACE(rp_id);
    const auto identity = vault_.identity(rp_id, id);
    ASSERT_TRUE(identity);
    // Stays empty if the key opens after all, so the comparison below fails in that case too.
    std::string refusal;
    lock_.with_key([&](const GuardedBytes& vault_key) {
      try {
        vault_.private_key(*identity, vault_key);
      } catch (const VaultError& error) {
        refusal = error.what();
      }
    });
    EXPECT_EQ(refusal, "the credential's private key does not open with this vault's key");
  }
}

// The vault as the earlier version wrote it (its schema and three rows of real keys): sealed in
// place by its first unlock (the set-up of its master password), every key kept, none left in
// the clear anywhere in its files; another connection opened before the migration goes on.
TEST_F(SealedVaultTest, AVaultOfTheEarlierVersionIsSealedInPlaceOnFirstUnlock) {
  const std::string old_path = directory_ / "earlier.sqlite3";
  run_sql(old_path, read_text(QV_DESKTOP_FIXTURES "/earlier_vault.sql"));
  std::vector<Bytes> clear;
  std::vector<CredentialIdentity> before;
  {
    // Read before any password is set, while the column still holds the plain keys; the scope
    // closes this connection before the vault is opened again for the migration.
    Vault old(old_path);
    clear = stored_key_columns(old_path);
    before = old.all_identities();
  }
  ASSERT_EQ(clear.size(), 3u);
  for (const Bytes& key : clear) {
    ASSERT_TRUE(vault_files_hold(old_path, key)) << "the fixture holds its keys in the clear";
  }

  Vault old(old_path);
  // Opened before the set-up and used after it, so it has to pick up the sealed rows that the
  // other connection wrote.
  Vault bystander(old_path);
  EXPECT_FALSE(old.key_wrap());
  VaultLock lock;
  ASSERT_TRUE(set_up_vault(old, lock, bytes("the new master password"), smallest_limits()));

  // The search covers whole files, not just live rows, so a plain key left behind in a freed page
  // or in the journal would be found as well.
  for (const Bytes& key : clear) {
    EXPECT_FALSE(vault_files_hold(old_path, key)) << "a key stayed in the clear";
  }
  const std::vector<CredentialIdentity> after = bystander.all_identities();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].user_name);
    EXPECT_EQ(after[i].credential_id, before[i].credential_id);
    EXPECT_EQ(after[i].user_name, before[i].user_name);
    lock.with_key([&](const GuardedBytes& key) {
      // Pairs by index: clear[i] was read in id order, so all_identities() has to list these rows
      // in the same order.
      EXPECT_TRUE(std::ranges::equal(bystander.private_key(after[i], key).view(), clear[i]));
      const KeyPair restored = KeyPair::from_private_key(CoseAlgorithm::Es256, clear[i]);
      EXPECT_FALSE(restored.sign(Bytes{1, 2, 3}).empty());
    });
  }
  EXPECT_FALSE(set_up_vault(bystander, lock, bytes("a second set-up"), smallest_limits()))
      << "a vault with a master password is not set up again";
}

// A wrong password: refused, nothing in the files changed, the lock stays as it was; the delay
// before each refusal grows.
TEST_F(SealedVaultTest, AWrongPasswordChangesNothing) {
  ASSERT_TRUE(set_up("the right password"));
  add(1, "example.com", SecretBytes(Bytes{0x30, 0x01}));
  lock_.lock();
  const std::string files = testing_support::vault_bytes(path_);
  // Besides an unrelated password, the empty one and the right one short of its last letter are
  // tried.
  for (const std::string_view wrong : {"the wrong password", "", "the right passwor"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(check_password(vault_, lock_, bytes(wrong)), PasswordCheck::Wrong);
    EXPECT_FALSE(lock_.unlocked());
  }
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the contents of both
  // files.
  EXPECT_TRUE(testing_support::vault_bytes(path_) == files) << "a wrong password changed the files";
  EXPECT_EQ(check_password(vault_, lock_, bytes("the right password")), PasswordCheck::Verified);
  EXPECT_TRUE(lock_.unlocked());
  // An open lock is no shortcut: the password itself is still checked.
  EXPECT_EQ(check_password(vault_, lock_, bytes("the wrong password")), PasswordCheck::Wrong)
      << "unlocked, a wrong password is still wrong";

  FailedAttempts attempts;
  // The delay doubles from 250 ms and stops at 8000: the sixth failure reaches 250 * 32 = 8000 and
  // the seventh stays there. A success starts the row again at 250.
  const std::vector<long> delays = {250, 500, 1000, 2000, 4000, 8000, 8000};
  for (const long expected : delays) {
    EXPECT_EQ(attempts.failed().count(), expected);
  }
  attempts.succeeded();
  EXPECT_EQ(attempts.failed().count(), 250);
}

// A new password wraps the same vault key: no sealed key is rewritten, the old password opens
// nothing, and a desktop unlocked with the old one no longer takes it as the user's.
TEST_F(SealedVaultTest, ChangingThePasswordReWrapsTheVaultKeyOnly) {
  ASSERT_TRUE(set_up("the old password"));
  add(1, "example.com", SecretBytes(Bytes{0x30, 0x01}));
  add(2, "example.com", SecretBytes(Bytes{0x30, 0x02}));
  // Both the sealed columns and the wrap are copied now, as the comparisons below need their state
  // from before the change.
  const std::vector<Bytes> sealed = stored_key_columns(path_);
  const KeyWrap old_wrap = *vault_.key_wrap();

  EXPECT_EQ(change_password(vault_, bytes("not it"), bytes("the new password")),
            PasswordChange::Wrong);
  EXPECT_EQ(*vault_.key_wrap(), old_wrap);
  EXPECT_EQ(change_password(vault_, bytes("the old password"), bytes("the new password")),
            PasswordChange::Changed);
  // Equal byte for byte, so the keys were not sealed again, while the new salt below shows that
  // the wrap was.
  EXPECT_EQ(stored_key_columns(path_), sealed);
  EXPECT_NE(vault_.key_wrap()->salt, old_wrap.salt);

  EXPECT_EQ(check_password(vault_, lock_, bytes("the old password")), PasswordCheck::Wrong)
      << "still unlocked with the old one, which must not count any more";
  // A lock that was never open holds no key, so a Verified here can only come from the wrap stored
  // in the vault.
  VaultLock fresh;
  EXPECT_EQ(check_password(vault_, fresh, bytes("the old password")), PasswordCheck::Wrong);
  EXPECT_EQ(check_password(vault_, fresh, bytes("the new password")), PasswordCheck::Verified);
  // Opens credential 2 with the key obtained through the new password. The returned SecretBytes is
  // a temporary that lives until the comparison ends, so its view stays valid.
  EXPECT_TRUE(std::ranges::equal(
      [&] {
        SecretBytes out;
        fresh.with_key([&](const GuardedBytes& key) {
          out = vault_.private_key(*vault_.identity("example.com", Bytes{2, 0x51}), key);
        });
        return out;
      }()
          .view(),
      Bytes{0x30, 0x02}));
  EXPECT_EQ(change_password(vault_, bytes("the new password"), bytes("x")), PasswordChange::Changed)
      << "the rules for a new password are the caller's";
}

// Follows one lock from its start through set-up to locking. Once locked, even the right password
// no longer matches, and with_key() returns false without calling its function.
TEST_F(SealedVaultTest, LockingForgetsTheKeyAndThePassword) {
  EXPECT_FALSE(lock_.unlocked()) << "locked from the start";
  // Without a stored wrap there is nothing to compare with, so the answer is NotSetUp and not
  // Wrong.
  EXPECT_EQ(check_password(vault_, lock_, bytes("anything")), PasswordCheck::NotSetUp);
  ASSERT_TRUE(set_up("the password"));
  EXPECT_TRUE(lock_.unlocked());
  EXPECT_TRUE(lock_.matches(bytes("the password"), *vault_.key_wrap()));
  lock_.lock();
  EXPECT_FALSE(lock_.unlocked());
  EXPECT_FALSE(lock_.matches(bytes("the password"), *vault_.key_wrap()));
  EXPECT_FALSE(lock_.with_key([](const GuardedBytes&) { ADD_FAILURE() << "a key after lock"; }));
}

// What the desktop itself sets up: at least libsodium's moderate Argon2id limits.
TEST_F(SealedVaultTest, TheDesktopsVaultUsesAtLeastModerateLimits) {
  // Called without limits, unlike the fixture's set_up(), so that the default argument is what
  // gets tested.
  ASSERT_TRUE(set_up_vault(vault_, lock_, bytes("a master password")));
  const KeyWrap wrap = *vault_.key_wrap();
  EXPECT_GE(wrap.limits.opslimit, moderate_limits().opslimit);
  EXPECT_GE(wrap.limits.memlimit, moderate_limits().memlimit);
  EXPECT_EQ(wrap.salt.size(), 16u);
}

// Acceptance and strength are separate answers: seven characters are refused and eight accepted,
// yet "eightchr" is still rated weak. "Eight8!x" is just as long but mixes kinds of characters and
// is fair; length alone lifts the 12 characters of "twelve chars" to fair and the 21 of the last
// case to strong.
TEST(PasswordRules, NewPasswordsAndTheirHints) {
  struct Case {
    std::string_view password;
    std::optional<std::string> problem;
    std::string hint;
  };
  const Case cases[] = {
      {"", "The password is shorter than 8 characters.", "Strength: weak"},
      {"seven77", "The password is shorter than 8 characters.", "Strength: weak"},
      {"eightchr", std::nullopt, "Strength: weak"},
      {"Eight8!x", std::nullopt, "Strength: fair"},
      {"twelve chars", std::nullopt, "Strength: fair"},
      {"correct horse battery", std::nullopt, "Strength: strong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(new_password_problem(bytes(c.password)), c.problem);
    // Only the start of the hint is fixed here; more text may follow it.
    EXPECT_TRUE(strength_hint(bytes(c.password)).starts_with(c.hint))
        << strength_hint(bytes(c.password));
  }
}

}  // namespace
}  // namespace quorvalin_desktop

namespace quorvalin_desktop {
namespace {

// A backup opens only with its password and only as it was written.
TEST(Backup, OpensOnlyWithItsPasswordAndUnchanged) {
  // The two entries differ in every field, down to the algorithm and the lengths of ID and handle,
  // so mixed-up entries would show.
  std::vector<StoredCredential> credentials;
  credentials.push_back({{1, 2}, "bank.example", "alice", {7}, -7, SecretBytes(Bytes{0x30, 9})});
  credentials.push_back({{3}, "mail.example", "bob", {8, 8}, -8, SecretBytes(Bytes{0x30, 4})});
  const Bytes file = write_backup(credentials, bytes("the backup password"), smallest_limits());
  // Unlike the vault's files, where site names stay readable, a backup hides them too.
  EXPECT_EQ(std::string(file.begin(), file.end()).find("bank.example"), std::string::npos);

  // The result holds either the credentials or, as a string, the reason for the refusal.
  const auto read = read_backup(file, bytes("the backup password"));
  ASSERT_TRUE(std::holds_alternative<std::vector<StoredCredential>>(read));
  const auto& back = std::get<std::vector<StoredCredential>>(read);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].rp_id, "mail.example");
  EXPECT_EQ(back[1].user_handle, (Bytes{8, 8}));
  EXPECT_EQ(back[1].algorithm, -8);
  EXPECT_TRUE(std::ranges::equal(back[0].private_key.view(), Bytes{0x30, 9}));

  // One bit is flipped in the last byte of one copy and in byte 20 of another, so both the end of
  // the file and its header are covered.
  Bytes changed = file;
  changed.back() ^= 1;
  Bytes other_header = file;
  other_header[20] ^= 1;
  const std::string wrong = "the password is wrong, or the file was changed";
  struct Case {
    const char* name;
    Bytes file;
    std::string_view password;
    std::string problem;
  };
  // A wrong password and a changed file give the same message, while a file cut to 30 bytes or one
  // of 3 bytes is not taken for a backup at all.
  const Case cases[] = {
      {"wrong password", file, "not the password", wrong},
      {"a changed byte", changed, "the backup password", wrong},
      {"a changed header", other_header, "the backup password", wrong},
      {"cut short", Bytes(file.begin(), file.begin() + 30), "the backup password",
       "it is not a passkey backup of quorvalin-desktop"},
      {"another file", Bytes{'S', 'Q', 'L'}, "the backup password",
       "it is not a passkey backup of quorvalin-desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = read_backup(c.file, bytes(c.password));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), c.problem);
  }
}

}  // namespace
}  // namespace quorvalin_desktop

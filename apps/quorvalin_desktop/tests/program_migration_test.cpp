// A vault as the earlier version left it (fixtures/earlier_vault.sql: keys in the clear) under
// the real desktop: the first sign-in's prompt sets the master password, the vault is sealed in
// place on the way, and the old key signs, verified with the public key that key always had.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/authenticator/key_pair.hpp"
#include "apps/quorvalin_desktop/tests/program_fixture.hpp"
#include "apps/quorvalin_desktop/tests/vault_files.hpp"
#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

// One credential as read back before the desktop runs. The private key serves twice: to derive the
// public key that checks the signature, and as the bytes that must be gone from the vault's files
// afterwards.
struct OldRow {
  Bytes credential_id;
  Bytes private_key;
};

// The earlier version's vault at `path`; its rows of `rp_id` as it stored them.
std::vector<OldRow> write_earlier_vault(const std::string& path, const std::string& rp_id) {
  // An unreadable fixture gives an empty script, which sqlite3_exec accepts with SQLITE_OK. The
  // table is then absent, the query stays null and no row comes back, so the caller's check of the
  // row count is what stops the test.
  std::ifstream fixture(QV_DESKTOP_FIXTURES "/earlier_vault.sql");
  const std::string sql{std::istreambuf_iterator<char>(fixture), std::istreambuf_iterator<char>()};
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT credential_id, private_key FROM credentials WHERE rp_id = ?1", -1,
                     &query, nullptr);
  sqlite3_bind_text(query, 1, rp_id.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<OldRow> rows;
  while (sqlite3_step(query) == SQLITE_ROW) {
    // SQLite owns these blobs only until the next step or the finalize, so each row copies them.
    const auto* id = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 0));
    const auto* key = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 1));
    rows.push_back({Bytes(id, id + sqlite3_column_bytes(query, 0)),
                    Bytes(key, key + sqlite3_column_bytes(query, 1))});
  }
  sqlite3_finalize(query);
  // Closed before the desktop starts, so this connection can hold no lock on the vault in its way.
  sqlite3_close(db);
  return rows;
}

TEST_F(DesktopProgramTest, AVaultOfTheEarlierVersionSignsAfterItsFirstUnlockAndIsSealed) {
  std::filesystem::create_directories(container_);
  // The desktop refuses a container that group or others can write to, and create_directories
  // leaves the mode to the umask: 002 would give 0775. Owner only makes it 0700.
  std::filesystem::permissions(container_, std::filesystem::perms::owner_all);
  const std::string vault = container_ + "/vault.sqlite3";
  const std::vector<OldRow> rows = write_earlier_vault(vault, "login.example.com");
  ASSERT_EQ(rows.size(), 2u);  // alice's and bob's

  auto desktop = start({"--events", "-", "--idle-exit", "0"}, {});
  ASSERT_TRUE(desktop->line_containing(R"("event":"listening")"));
  IpcClient client(socket_);
  EXPECT_EQ(client.next(), R"({"command":"connected"})");
  // Naming one credential ties the answer to rows[0], since two rows share this site and the query
  // sets no order.
  client.send(request(1, ap::PasskeyAssertionRequest{"login.example.com",
                                                     Bytes(32, 3),
                                                     ap::UserVerification::Required,
                                                     {{0, 0}, {}},
                                                     {rows[0].credential_id},
                                                     "ctx-old"}));
  const auto asserted = payload<ap::PasskeyAssertionResponse>(client.next(), 1);
  EXPECT_EQ(asserted.credentialId, rows[0].credential_id);
  EXPECT_TRUE(desktop->line_containing(R"("new_password":true)"))
      << "the first prompt did not set the master password";

  // The public key comes from the key bytes read before the migration, not from the answer, so a
  // replaced key would fail the verification.
  const KeyPair old_key = KeyPair::from_private_key(CoseAlgorithm::Es256, rows[0].private_key);
  std::int64_t algorithm = 0;
  const relying_party::PublicKey public_key =
      relying_party::read_cose_key(old_key.cose_public_key(), &algorithm);
  ASSERT_NE(public_key, nullptr);
  // A WebAuthn assertion signs the authenticator data followed directly by the client data hash.
  Bytes signed_data = asserted.authenticatorData;
  signed_data.insert(signed_data.end(), asserted.clientDataHash.begin(),
                     asserted.clientDataHash.end());
  EXPECT_TRUE(relying_party::verify(public_key.get(), signed_data, asserted.signature));

  // Both rows are searched for though only the first one signed, and before SIGTERM, so sealing
  // can't be left to a key's first use or to shutdown.
  for (const OldRow& row : rows) {
    EXPECT_FALSE(testing_support::vault_files_hold(vault, row.private_key))
        << "a key of the earlier version is still in the clear";
  }
  desktop->signal(SIGTERM);
  EXPECT_EQ(desktop->wait_for_exit(), 0);
}

}  // namespace
}  // namespace quorvalin_desktop

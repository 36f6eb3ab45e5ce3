// What the sealed vault costs the desktop, beside baselines measured in the same run:
//
//   BM_Unlock             the master password typed in a prompt, a locked vault: one Argon2id
//                         derivation, the vault key unwrapped, the lock's state
//   BM_OnePasswordHash    baseline: one crypto_pwhash at the same (moderate) limits, nothing else
//   BM_SilentAssertion    a sign-in that needs no prompt (unlocked, one credential, verification
//                         discouraged), through the dispatcher: read, looked up, the key unsealed,
//                         signed, answered
//   BM_KeyInTheClear      baseline, today's road before the vault was sealed: the same request
//                         read, the relying party's latest row (its key in the clear) queried from
//                         a vault of the earlier schema, signed, answered
//
// Targets: an unlock costs no more than its derivation (at most 1.2x); a request that needs no
// prompt costs at most 1.5x what it cost with keys in the clear.
#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"
#include "apps/quorvalin_desktop/requests/dispatcher.hpp"
#include "apps/quorvalin_desktop/requests/request_reader.hpp"
#include "apps/quorvalin_desktop/requests/scripted_prompter.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "testing/temporary_directory.hpp"

namespace {

namespace ap = autofill_provider;
using namespace quorvalin_desktop;

constexpr std::string_view kPassword = "the bench's master password";

std::span<const std::uint8_t> password() {
  return {reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()};
}

std::string assertion_text() {
  std::string text;
  (void)ap::write_request_message({7, ap::PasskeyAssertionRequest{"example.com",
                                                                  Bytes(32, 2),
                                                                  ap::UserVerification::Discouraged,
                                                                  {{0, 0}, {}},
                                                                  {},
                                                                  "ctx-assert"}},
                                  text);
  return text;
}

void BM_OnePasswordHash(benchmark::State& state) {
  const Bytes salt = random_salt(crypto_pwhash_SALTBYTES);
  const PasswordHashLimits limits = moderate_limits();
  std::uint8_t key[32];
  for (auto _ : state) {
    if (crypto_pwhash(key, sizeof key, kPassword.data(), kPassword.size(), salt.data(),
                      limits.opslimit, limits.memlimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash failed");
      break;
    }
    benchmark::DoNotOptimize(key);
  }
}

void BM_Unlock(benchmark::State& state) {
  test_support::TemporaryDirectory directory;
  Vault vault(directory.file("vault.sqlite3"));
  VaultLock setting_up;
  set_up_vault(vault, setting_up, password());
  for (auto _ : state) {
    VaultLock lock;
    if (check_password(vault, lock, password()) != PasswordCheck::Verified) {
      state.SkipWithError("the password did not unlock the vault");
      break;
    }
  }
}

void BM_SilentAssertion(benchmark::State& state) {
  test_support::TemporaryDirectory directory;
  Vault vault(directory.file("vault.sqlite3"));
  VaultLock lock;
  set_up_vault(vault, lock, password(), smallest_limits());
  ScriptedPrompter prompter({{ScriptedPrompter::Step::Kind::Cancel, 0, {}}});  // never asked
  RequestHandler handler(vault, lock, prompter);
  EventLog events;
  Dispatcher dispatcher(handler, events, DispatcherSettings{});
  const NewCredential made = make_credential("example.com", CoseAlgorithm::Es256, false);
  lock.with_key([&](const GuardedBytes& key) {
    vault.add({made.credential_id, "example.com", "alice", {1}, -7, made.key.private_key()}, key);
  });
  const std::string text = assertion_text();
  for (auto _ : state) {
    std::optional<std::string> answer = dispatcher.on_message(1, text);
    if (!answer || answer->find(R"("Ok")") == std::string::npos) {
      state.SkipWithError("the silent assertion was not signed");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

// The vault as the desktop kept it before: the earlier schema, the key in the clear.
void BM_KeyInTheClear(benchmark::State& state) {
  test_support::TemporaryDirectory directory;
  sqlite3* db = nullptr;
  sqlite3_open(directory.file("earlier.sqlite3").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; CREATE TABLE credentials (id INTEGER PRIMARY KEY "
               "AUTOINCREMENT, credential_id BLOB NOT NULL UNIQUE, rp_id TEXT NOT NULL, user_name "
               "TEXT NOT NULL, user_handle BLOB NOT NULL, algorithm INTEGER NOT NULL, private_key "
               "BLOB NOT NULL); CREATE INDEX credentials_by_rp_id ON credentials (rp_id)",
               nullptr, nullptr, nullptr);
  const NewCredential made = make_credential("example.com", CoseAlgorithm::Es256, false);
  const SecretBytes clear = made.key.private_key();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO credentials (credential_id, rp_id, user_name, user_handle, "
                     "algorithm, private_key) VALUES (?1, 'example.com', 'alice', x'01', -7, ?2)",
                     -1, &insert, nullptr);
  sqlite3_bind_blob(insert, 1, made.credential_id.data(),
                    static_cast<int>(made.credential_id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert, 2, clear.view().data(), static_cast<int>(clear.size()),
                    SQLITE_TRANSIENT);
  sqlite3_step(insert);
  sqlite3_finalize(insert);
  const std::string text = assertion_text();
  for (auto _ : state) {
    ReadRequest read = read_request_message(text);
    const auto& request =
        std::get<ap::PasskeyAssertionRequest>(std::get<ap::ExtensionRequestMessage>(read).request);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, credential_id, rp_id, user_name, user_handle, algorithm, "
                       "private_key FROM credentials WHERE rp_id = ?1 ORDER BY id DESC LIMIT 1",
                       -1, &query, nullptr);
    sqlite3_bind_text(query, 1, request.rpId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(query);
    const auto* key_bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 6));
    const SecretBytes key(
        std::span(key_bytes, static_cast<std::size_t>(sqlite3_column_bytes(query, 6))));
    const auto* id = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 1));
    Bytes credential_id(id, id + sqlite3_column_bytes(query, 1));
    sqlite3_finalize(query);
    Assertion assertion = get_assertion(KeyPair::from_private_key(CoseAlgorithm::Es256, key.view()),
                                        request.rpId, request.clientDataHash, false);
    std::string answer =
        write_answer(7, ap::PasskeyAssertionResponse{request.rpId,
                                                     {1},
                                                     std::move(assertion.signature),
                                                     request.clientDataHash,
                                                     std::move(assertion.authenticator_data),
                                                     std::move(credential_id)});
    benchmark::DoNotOptimize(answer);
  }
  sqlite3_close(db);
}

BENCHMARK(BM_OnePasswordHash)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SilentAssertion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyInTheClear)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // CPU time: the work is the desktop's own thread's; a busy machine should not count.
  bench_support::RatioReporter reporter(bench_support::Clock::Cpu, "the sealed vault");
  reporter.add_ratio({"unlock / one crypto_pwhash (moderate)", "BM_Unlock", "BM_OnePasswordHash",
                      bench_support::Target::at_most(1.2)});
  reporter.add_ratio({"sign-in without a prompt / the same with the key in the clear",
                      "BM_SilentAssertion", "BM_KeyInTheClear",
                      bench_support::Target::at_most(1.5)});
  return bench_support::run_benchmarks(argc, argv, reporter);
}

// What a request that lists about 1 MiB of credentials ([[]] x 349000, as a broken or hostile
// client may send) costs the desktop, beside what reading that request costs at all, in the same
// run. The desktop answers its clients one at a time, so this is how long such a request holds
// every other client's answer.
//
//   BM_DispatchExcluded   a registration whose exclusion list is that long, through the
//                         dispatcher: read, checked, the vault asked once for the relying party's
//                         credentials, compared in memory, answered (its last ID is stored:
//                         ExcludedCredentialMatched)
//   BM_DispatchAllowed    the same list as an assertion's allow list (signed by the stored one)
//   BM_ReadRequest        baseline: reading the registration's message alone
//   BM_LookupPerEntry     baseline: one vault query per listed ID, the way this once was done
//
// The target is that a 1 MiB list costs well under 100 ms; the ratios over reading the message
// and over a query per entry are printed after the run.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

constexpr std::size_t kListed = 349000;
constexpr int kOtherCredentials = 8;  // of the relying party and of another, none listed
constexpr double kTargetNanoseconds = 100e6;

std::string message(const ap::ExtensionRequest& request) {
  std::string text;
  (void)ap::write_request_message({7, request}, text);
  return text;
}

constexpr std::string_view kPassword = "the bench's password";

std::span<const std::uint8_t> password() {
  return {reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()};
}

// An unlocked vault holding a few credentials of the relying party and of another one, one of
// them a real key made through the dispatcher; the long lists end with that one's ID. The prompt
// is answered by the test script (the time a user takes is not the desktop's).
class Desk {
 public:
  Desk() {
    set_up_vault(vault_, lock_, password(), smallest_limits());
    lock_.with_key([this](const GuardedBytes& key) {
      for (int i = 0; i < kOtherCredentials; ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        vault_.add({{n, 0xAA}, "example.com", "user", {n}, -7, SecretBytes(Bytes{0x30, n})}, key);
        vault_.add({{n, 0xBB}, "other.example", "user", {n}, -7, SecretBytes(Bytes{0x30, n})}, key);
      }
    });
    dispatcher_.on_message(1, message(registration({})));
    listed_.resize(kListed);
    listed_.back() = vault_.identities("example.com").front().credential_id;
  }

  static ap::PasskeyRegistrationRequest registration(std::vector<Bytes> excluded) {
    return {"example.com",
            Bytes(32, 1),
            ap::UserVerification::Required,
            {{0, 0}, {}},
            "alice",
            {0xA1},
            {-7},
            std::move(excluded),
            "ctx-register"};
  }
  ap::PasskeyAssertionRequest assertion() const {
    return {"example.com", Bytes(32, 2), ap::UserVerification::Preferred,
            {{0, 0}, {}},  listed_,      "ctx-assert"};
  }

  const std::vector<Bytes>& listed() const { return listed_; }
  Vault& vault() { return vault_; }
  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  test_support::TemporaryDirectory directory_;
  Vault vault_{directory_.file("vault.sqlite3")};
  VaultLock lock_;
  ScriptedPrompter prompter_{{{ScriptedPrompter::Step::Kind::Accept, 0, std::string(kPassword)}}};
  RequestHandler handler_{vault_, lock_, prompter_};
  EventLog events_;  // drops every line
  Dispatcher dispatcher_{handler_, events_, DispatcherSettings{}};
  std::vector<Bytes> listed_;
};

void BM_DispatchExcluded(benchmark::State& state) {
  Desk desk;
  const std::string text = message(Desk::registration(desk.listed()));
  for (auto _ : state) {
    std::optional<std::string> answer = desk.dispatcher().on_message(1, text);
    if (!answer || answer->find("ExcludedCredentialMatched") == std::string::npos) {
      state.SkipWithError("the excluded credential was not matched");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_DispatchAllowed(benchmark::State& state) {
  Desk desk;
  const std::string text = message(desk.assertion());
  for (auto _ : state) {
    std::optional<std::string> answer = desk.dispatcher().on_message(1, text);
    if (!answer || answer->find(R"("Ok":{"rpId":"example.com")") == std::string::npos) {
      state.SkipWithError("the allowed credential did not sign");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_ReadRequest(benchmark::State& state) {
  const std::string text = message(Desk::registration(std::vector<Bytes>(kListed)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_request_message(text));
  }
}

void BM_LookupPerEntry(benchmark::State& state) {
  Desk desk;
  for (auto _ : state) {
    bool any = false;
    for (const Bytes& id : desk.listed()) {
      any = desk.vault().identity("example.com", id).has_value() || any;
    }
    benchmark::DoNotOptimize(any);
  }
}

BENCHMARK(BM_DispatchExcluded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchAllowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupPerEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

void print_against_target(const bench_support::RatioReporter& reporter) {
  for (const char* name : {"BM_DispatchExcluded", "BM_DispatchAllowed"}) {
    if (const auto measured = reporter.time_ns(name)) {
      bench_support::print_ratio(std::cout, std::string(name) + " / 100 ms", *measured,
                                 kTargetNanoseconds, bench_support::Target::at_most(0.5));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // CPU time: the work is the desktop's own thread's; a busy machine should not count.
  bench_support::RatioReporter reporter(bench_support::Clock::Cpu,
                                        "lists of " + std::to_string(kListed) + " credential IDs");
  reporter.add_ratio({"1 MiB exclusion list / reading the request", "BM_DispatchExcluded",
                      "BM_ReadRequest", bench_support::Target::at_most(3)});
  reporter.add_ratio({"1 MiB allow list / reading the request", "BM_DispatchAllowed",
                      "BM_ReadRequest", bench_support::Target::at_most(3)});
  reporter.add_ratio({"1 MiB exclusion list / one query per entry",
                      "BM_DispatchExcluded",
                      "BM_LookupPerEntry",
                      {}});
  const int status = bench_support::run_benchmarks(argc, argv, reporter);
  print_against_target(reporter);
  return status;
}

// Many registrations and sign-ins through the real programs against one desktop, several
// extension processes at a time, every credential checked by the relying party. The desktop's
// memory and descriptors must stay flat: it keeps nothing per request once the request is done.
//
// QV_SOAK_COUNT sets the number of users (default 40, for CI); run by hand with 1000:
//   QV_SOAK_COUNT=1000 ctest --test-dir build/<preset> -L soak --output-on-failure -V
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/whole_road/ceremonies.hpp"
#include "tests/whole_road/relying_party.hpp"

namespace whole_road {
namespace {

constexpr std::size_t kDefaultCount = 40;
constexpr std::size_t kParallelExtensions = 8;
// Allowances over the figures read once every worker has run a ceremony (caches warm): a
// per-request leak of a kilobyte over 2000 requests would still pass, one of a few would not.
constexpr long kMemoryAllowanceKib = 16 * 1024;
constexpr long kDescriptorAllowance = 2;

// Under a sanitizer the resident size says nothing about leaks (AddressSanitizer holds freed
// blocks in quarantine); the desktop's own leak check at its orderly exit speaks instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::size_t soak_count() {
  const char* text = std::getenv("QV_SOAK_COUNT");
  const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return count > 0 ? static_cast<std::size_t>(count) : kDefaultCount;
}

struct Figures {
  long resident_kib = 0;
  long descriptors = 0;
};

std::optional<Figures> figures_of(pid_t pid) {
  const auto memory = resident_kib(pid);
  const auto descriptors = descriptor_count(pid);
  if (!memory || !descriptors) {
    return std::nullopt;
  }
  return Figures{*memory, *descriptors};
}

std::ostream& operator<<(std::ostream& out, const Figures& figures) {
  return out << figures.resident_kib << " KiB resident, " << figures.descriptors << " descriptors";
}

// Registers user `index` and signs in with the allowed list naming the new credential.
std::optional<CeremonyFiles> ceremony(const Road& road, std::size_t index) {
  const auto registered =
      register_passkey(road, {"user-" + std::to_string(index), {-7, -8}, {}, "required"});
  if (!registered) {
    return std::nullopt;
  }
  const auto signed_in = sign_in(road, {}, request_options({registered->credential_id}));
  if (!signed_in) {
    return std::nullopt;
  }
  return ceremony_files(*registered, *signed_in);
}

// Runs ceremonies first..first+count-1 on kParallelExtensions threads; the files of those that
// printed credentials, in no particular order.
std::vector<CeremonyFiles> run_ceremonies(const Road& road, std::size_t first, std::size_t count) {
  std::mutex mutex;
  std::vector<CeremonyFiles> done;
  std::atomic<std::size_t> next{first};
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < kParallelExtensions; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < first + count; i = next++) {
        if (auto files = ceremony(road, i)) {
          std::lock_guard lock(mutex);
          done.push_back(std::move(*files));
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  return done;
}

TEST(SoakTest, ManyCeremoniesLeaveTheDesktopFlat) {
  Road road;
  ASSERT_TRUE(road.ready());
  if (const auto reason = verifier_unavailable(road)) {
    GTEST_SKIP() << *reason;
  }
  const std::size_t count = soak_count();
  Desktop desktop = road.start_desktop({"--idle-exit", "0"});
  ASSERT_TRUE(desktop.process);
  const pid_t pid = desktop.process->pid();
  const auto at_start = figures_of(pid);
  ASSERT_TRUE(at_start);

  const auto started = std::chrono::steady_clock::now();
  const std::size_t warm_up = std::min(count, kParallelExtensions);
  std::vector<CeremonyFiles> done = run_ceremonies(road, 0, warm_up);
  const auto warm = figures_of(pid);
  ASSERT_TRUE(warm);
  std::vector<CeremonyFiles> rest = run_ceremonies(road, warm_up, count - warm_up);
  done.insert(done.end(), rest.begin(), rest.end());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::size_t total = count;
  ASSERT_EQ(done.size(), total);

  // Every client gone from the desktop's side too before its figures are read again.
  const std::size_t connections = desktop.events.matching({event("connected")}).size();
  EXPECT_EQ(connections, 2 * total);
  ASSERT_TRUE(desktop.events.wait_for({event("disconnected")}, connections));
  const auto at_end = figures_of(pid);
  ASSERT_TRUE(at_end);

  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::cout << "soak: " << total << " registrations and " << total << " sign-ins, "
            << kParallelExtensions << " extension processes at a time, in " << seconds << " s ("
            << 2.0 * static_cast<double>(total) / seconds << " requests/s)\n"
            << "desktop at start: " << *at_start << "\n"
            << "desktop warmed:   " << *warm << "\n"
            << "desktop at end:   " << *at_end << "\n";
  if (!kSanitized) {
    EXPECT_LE(at_end->resident_kib, warm->resident_kib + kMemoryAllowanceKib);
  }
  EXPECT_LE(at_end->descriptors, warm->descriptors + kDescriptorAllowance);
  EXPECT_EQ(road.processes_from_copy(), std::vector<pid_t>{pid}) << "only the desktop runs";
  desktop.process->signal(SIGTERM);
  const auto stopped = desktop.process->wait();
  const std::string errors = desktop.process->errors();  // a leak report comes last
  EXPECT_TRUE(stopped && stopped->exited(0))
      << describe(stopped) << ", its stderr ends:\n"
      << errors.substr(errors.size() - std::min<std::size_t>(errors.size(), 20000));

  const auto verify_started = std::chrono::steady_clock::now();
  EXPECT_EQ(RelyingParty(road).verify_all(done), total);
  std::cout
      << "verified in "
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - verify_started).count()
      << " s\n";
}

}  // namespace
}  // namespace whole_road

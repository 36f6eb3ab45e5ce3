// Wall time of a registration and of a sign-in through quorvalin-autofill with the desktop
// application already running, from a copy of the built bundle under a home of its own. The
// floor is the pauses the controller mandates when the view sits in a window: four samples of
// the window's frame (16.7 ms each) and the first connection attempt's 500 ms, 0.567 s in all.
// The default host shows the view in a sheet, as the system does; --no-window is the windowless
// host, which samples the frame twenty times and falls back to the mouse.
//
// Run by hand (not a test): build/default/bench/driver_bench. Each request is a new process, so a
// run takes about a minute.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "bench/support/ratio_reporter.hpp"
#include "testing/program.hpp"
#include "testing/temporary_directory.hpp"
#include "testing/wait.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::microseconds kMandatedPauses{566'667};
constexpr const char* kOrigin = "https://example.com";

// A copy of the bundle, a home, and the desktop running from the copy, stopped by its process id.
class DesktopRunning {
 public:
  DesktopRunning() {
    fs::copy(QV_BUNDLE, bundle_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directory(home_);
    fs::permissions(home_, fs::perms::owner_all);
    const std::string desktop = (bundle_ / "Contents/MacOS/quorvalin-desktop").native();
    // The desktop that asks, its prompts answered by its test script: the time a user takes is
    // not the road's.
    const fs::path vault = home_ / "Library/Group Containers" / QV_APP_GROUP / "vault.sqlite3";
    std::vector<std::string> environment{"HOME=" + home_.native(), "LANG=en_US.UTF-8",
                                         "QV_OS_LOG=off", "QV_DESKTOP_VAULT=" + vault.native(),
                                         "QV_DESKTOP_TEST_PROMPTS=accept:the bench's password"};
    std::vector<char*> envp;
    for (auto& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string argv0 = desktop;
    char* const argv[] = {argv0.data(), nullptr};
    if (::posix_spawn(&desktop_, desktop.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      desktop_ = -1;
      return;
    }
    const fs::path socket = home_ / "Library/Group Containers" / QV_APP_GROUP / "s.af";
    ready_ = test_support::poll_until([&] { return fs::exists(socket); });
    // One registration first: the vault's one-time set-up and unlock (an Argon2id derivation,
    // measured in desktop_vault_bench) stays out of the timed requests.
    ready_ = ready_ && extension({"register", "--origin", kOrigin, "--user", "warm-up"});
  }
  ~DesktopRunning() {
    if (desktop_ > 0) {
      ::kill(desktop_, SIGTERM);
      ::waitpid(desktop_, nullptr, 0);
    }
  }
  DesktopRunning(const DesktopRunning&) = delete;
  DesktopRunning& operator=(const DesktopRunning&) = delete;

  bool ready() const { return ready_; }

  // Runs the extension with `arguments`; true when it printed a credential (exit 0).
  bool extension(const std::vector<std::string>& arguments) const {
    const auto result = test_support::run_program(
        bundle_ / "Contents/PlugIns/autofill-extension.appex/Contents/MacOS/quorvalin-autofill",
        arguments, {{"HOME", home_.native()}, {"QV_OS_LOG", "off"}});
    return result.exit_status == 0;
  }

 private:
  test_support::TemporaryDirectory temporary_;
  fs::path bundle_ = temporary_.path() / "Quorvalin.app";
  fs::path home_ = temporary_.path() / "home";
  pid_t desktop_ = -1;
  bool ready_ = false;
};

const DesktopRunning& desktop() {
  static const DesktopRunning running;
  return running;
}

std::vector<std::string> hostOptions(bool window) {
  return window ? std::vector<std::string>{} : std::vector<std::string>{"--no-window"};
}

void BM_MandatedPauses(benchmark::State& state) {
  for (auto _ : state) {
    std::this_thread::sleep_for(kMandatedPauses);
  }
}

void BM_Register(benchmark::State& state) {
  const bool window = state.range(0) != 0;
  if (!desktop().ready()) {
    state.SkipWithError("the desktop did not listen");
    return;
  }
  int user = 0;
  for (auto _ : state) {
    auto arguments = hostOptions(window);
    arguments.insert(arguments.end(),
                     {"register", "--origin", kOrigin, "--user",
                      "bench-" + std::to_string(window) + "-" + std::to_string(++user)});
    if (!desktop().extension(arguments)) {
      state.SkipWithError("the registration failed");
      return;
    }
  }
}

void BM_SignIn(benchmark::State& state) {
  const bool window = state.range(0) != 0;
  if (!desktop().ready() ||
      !desktop().extension({"register", "--origin", kOrigin, "--user", "bench-sign-in"})) {
    state.SkipWithError("no passkey to sign in with");
    return;
  }
  for (auto _ : state) {
    auto arguments = hostOptions(window);
    arguments.insert(arguments.end(), {"sign-in", "--origin", kOrigin});
    if (!desktop().extension(arguments)) {
      state.SkipWithError("the sign-in failed");
      return;
    }
  }
}

// Argument 1: the default sheet; 0: --no-window.
BENCHMARK(BM_MandatedPauses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Register)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_SignIn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // The extension reads options from a piped standard input; the requests here bring none.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) {
    return 1;
  }
  bench_support::RatioReporter reporter(bench_support::Clock::Real,
                                        "Wall time per request / the mandated pauses (0.567 s):");
  const auto goal = bench_support::Target::at_most(1.05);
  reporter.add_ratio({"register, sheet", "BM_Register/1", "BM_MandatedPauses", goal});
  reporter.add_ratio({"sign-in, sheet", "BM_SignIn/1", "BM_MandatedPauses", goal});
  reporter.add_ratio({"register, --no-window", "BM_Register/0", "BM_MandatedPauses", {}});
  reporter.add_ratio({"sign-in, --no-window", "BM_SignIn/0", "BM_MandatedPauses", {}});
  return bench_support::run_benchmarks(argc, argv, reporter);
}

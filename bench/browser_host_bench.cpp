// One create and one get through quorvalin-browser-host, from the message written to the answer
// read, with the desktop running, beside the pauses the controller mandates for two requests
// (each: four window samples a sixtieth of a second apart, then the 0.5 s pause before the first
// connection attempt is read), slept in the same run. The goal is at most 1.05x: the host, the
// core and the desktop add little to those pauses.
//
// Then the host's resident memory after the first create and get, and after 100 requests: it
// should stay flat, since a request's controller and connection go when it is answered. And its
// private dirty memory over 3,000 creates and gets (32 in flight at a time, so that the pauses
// overlap): the growth per request after the first 100, whose goal is under 0.05 KiB.
//
// Then a cold start: the first create through a host with no desktop running, so that the host
// launches it, beside the pauses one request mandates (0.567 s) plus the desktop's own time from
// its start to its READY=1, measured in the same run. The goal is at most 1.10x: the launch
// completes once the desktop listens, and the first connection attempt connects. A desktop that
// starts locked also derives its vault key from the master password on that first request (the
// prompt answered by its test script), which no launch can save; so the cold create is also
// shown beside a desktop's start to READY=1 plus the first create it then serves, still locked,
// through a new host: that ratio is what the launch itself adds.
//
// The programs run from a copy of the built bundle with a HOME of their own; the desktop is
// started and stopped here. /1 runs the driver and the host pinned to one CPU, /0 free.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/pinning.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "testing/notify_socket.hpp"
#include "testing/temporary_directory.hpp"
#include "tests/browser_host/native_host.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::ScopedPin;
using browser_host_test::NativeHost;

constexpr std::chrono::nanoseconds kConnectionPause{500'000'100};  // 0.5 s + 100 ns per attempt
constexpr std::chrono::nanoseconds kSamplePause{16'666'666};
constexpr int kWindowSamples = 4;  // a window that stays put settles after three equal readings
constexpr int kRequestsForMemory = 100;
constexpr int kPairsForGrowth = 3000;
constexpr int kPairsInFlight = 32;

const std::string kExtensionMacOS = "Contents/PlugIns/autofill-extension.appex/Contents/MacOS";
const std::string kWindow =
    R"(,"window":{"x":200,"y":150,"width":1200,"height":800},"screen":{"width":1920,"height":1080})";

// A copy of the bundle, a HOME, and (`with_desktop`) a desktop running from the copy, for the
// whole program.
class Road {
 public:
  explicit Road(bool with_desktop = true) {
    bundle_ = (directory_.path() / "Quorvalin.app").native();
    home_ = (directory_.path() / "home").native();
    fs::copy(QV_BUNDLE, bundle_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directory(home_);
    fs::permissions(home_, fs::perms::owner_all);
    if (with_desktop) {
      start_desktop({});
      wait_for_socket();
    }
  }
  ~Road() {
    stop_desktop();
    stop_launched_desktops();
  }
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  bool ready() const { return desktop_ > 0; }

  // Starts the desktop with NOTIFY_SOCKET naming `notify` ("@name"; empty: none).
  void start_desktop(const std::string& notify) {
    const std::string executable = desktop_executable();
    std::vector<std::string> texts{executable, "--idle-exit", "0"};
    std::vector<std::string> env = environment();
    if (!notify.empty()) {
      env.push_back("NOTIFY_SOCKET=" + notify);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& text : texts)
      argv.push_back(text.data());
    for (auto& text : env)
      envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (::posix_spawn(&desktop_, executable.c_str(), nullptr, nullptr, argv.data(), envp.data()) !=
        0) {
      desktop_ = -1;
    }
  }

  void stop_desktop() {
    if (desktop_ > 0) {
      ::kill(desktop_, SIGTERM);
      ::waitpid(desktop_, nullptr, 0);
      desktop_ = -1;
    }
  }

  // Stops the desktops a host launched from this copy (not this program's children) and waits
  // until they have gone.
  void stop_launched_desktops() const {
    const std::string executable = fs::canonical(desktop_executable()).native();
    std::vector<pid_t> launched;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const auto name = entry.path().filename().native();
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          fs::read_symlink(entry.path() / "exe", error).native() == executable) {
        launched.push_back(std::stoi(name));
      }
    }
    for (const pid_t pid : launched) {
      ::kill(pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const pid_t pid : launched) {
      while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  std::unique_ptr<NativeHost> start_host() const {
    return std::make_unique<NativeHost>(
        bundle_ + "/" + kExtensionMacOS + "/quorvalin-browser-host",
        std::vector<std::string>{std::string(browser_host_test::kChromiumCaller)}, environment(),
        (directory_.path() / "host.err").native());
  }

 private:
  std::vector<std::string> environment() const {
    // The desktop that asks, its prompts answered by its test script: the time a user takes is
    // not the road's.
    std::vector<std::string> out{"HOME=" + home_, "LANG=en_US.UTF-8", "QV_OS_LOG=off",
                                 "QV_DESKTOP_VAULT=" + home_ + "/Library/Group Containers/" +
                                     QV_APP_GROUP + "/vault.sqlite3",
                                 "QV_DESKTOP_TEST_PROMPTS=accept:the bench's password"};
    if (const char* path = std::getenv("PATH")) {
      out.push_back(std::string("PATH=") + path);
    }
    return out;
  }

  std::string desktop_executable() const { return bundle_ + "/Contents/MacOS/quorvalin-desktop"; }

  // Waits for the desktop's socket, as the host would find it.
  void wait_for_socket() const {
    if (desktop_ <= 0) {
      return;
    }
    const fs::path socket = fs::path(home_) / "Library/Group Containers" / QV_APP_GROUP / "s.af";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!fs::exists(socket)) {
      std::cerr << "the desktop did not listen at " << socket << "\n";
    }
  }

  test_support::TemporaryDirectory directory_;
  std::string bundle_;
  std::string home_;
  pid_t desktop_ = -1;
};

Road& road() {
  static Road shared;
  return shared;
}

// A road where no desktop runs until a host launches one.
Road& cold_road() {
  static Road shared(false);
  return shared;
}

std::string base64url_of(unsigned value) {
  // 18 bytes that differ per request: the counter in base64url digits, zero-padded.
  std::string text(24, 'A');
  for (int i = 23; value != 0 && i >= 0; --i, value /= 64) {
    text[static_cast<std::size_t>(i)] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[value % 64];
  }
  return text;
}

std::optional<rapidjson::Document> round_trip(NativeHost& host, const std::string& message) {
  if (!host.send(message)) {
    return std::nullopt;
  }
  const auto text = host.next_answer();
  if (!text) {
    return std::nullopt;
  }
  rapidjson::Document answer;
  answer.Parse(text->c_str(), text->size());
  if (answer.HasParseError() || !answer.HasMember("result") || !answer["result"].IsObject()) {
    std::cerr << "not a result: " << *text << "\n";
    return std::nullopt;
  }
  return answer;
}

// A create whose challenge and user differ with `number` (it uses number and number + 1).
std::string create_message(unsigned number) {
  const std::string id = std::to_string(number);
  return R"({"id":"c)" + id +
         R"(","type":"create","origin":"https://example.com","options":)"
         R"({"challenge":")" +
         base64url_of(number) + R"(","rp":{"name":"Example","id":"example.com"},"user":{"id":")" +
         base64url_of(number + 1) + R"(","name":"user)" + id +
         R"(","displayName":"U"},)"
         R"("pubKeyCredParams":[{"type":"public-key","alg":-7}]})" +
         kWindow + "}";
}

// A get of `credential`, numbered as the create `number` that made it (it uses number + 2).
std::string get_message(unsigned number, const std::string& credential) {
  return R"({"id":"g)" + std::to_string(number) +
         R"(","type":"get","origin":"https://example.com","options":)"
         R"({"challenge":")" +
         base64url_of(number + 2) +
         R"(","rpId":"example.com","allowCredentials":[{"type":"public-key",)"
         R"("id":")" +
         credential + R"("}]})" + kWindow + "}";
}

// One create and a get with the new credential; false when either did not give a credential.
bool create_and_get(NativeHost& host, unsigned number) {
  const auto created = round_trip(host, create_message(number));
  if (!created) {
    return false;
  }
  return round_trip(host, get_message(number, (*created)["result"]["id"].GetString())).has_value();
}

std::optional<long> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return std::nullopt;
}

void BM_CreateAndGetThroughTheHost(benchmark::State& state) {
  const ScopedPin pin(state.range(0) == 1);  // the host inherits the pin
  if (!road().ready()) {
    state.SkipWithError("the desktop did not start");
    return;
  }
  const auto host = road().start_host();
  unsigned number = 0;
  if (!create_and_get(*host, number++)) {  // warm: the first request loads the suffix list
    state.SkipWithError("the host did not answer with credentials");
    return;
  }
  for (auto _ : state) {
    if (!create_and_get(*host, number)) {
      state.SkipWithError("the host did not answer with credentials");
      return;
    }
    number += 3;
  }
}

void BM_MandatedPauses(benchmark::State& state) {
  const ScopedPin pin(state.range(0) == 1);
  for (auto _ : state) {
    for (int request = 0; request < 2; ++request) {
      for (int sample = 0; sample < kWindowSamples; ++sample) {
        std::this_thread::sleep_for(kSamplePause);
      }
      std::this_thread::sleep_for(kConnectionPause);
    }
  }
}

void BM_HostMemoryOver100Requests(benchmark::State& state) {
  if (!road().ready()) {
    state.SkipWithError("the desktop did not start");
    return;
  }
  for (auto _ : state) {
    const auto host = road().start_host();
    unsigned number = 1000;
    bool served = create_and_get(*host, number);
    const auto first = resident_kib(host->pid());
    for (int request = 2; served && request < kRequestsForMemory; request += 2) {
      number += 3;
      served = create_and_get(*host, number);
    }
    const auto last = resident_kib(host->pid());
    if (!served || !first || !last) {
      state.SkipWithError("the host did not serve every request");
      return;
    }
    state.counters["KiB_after_first"] = static_cast<double>(*first);
    state.counters["KiB_after_100"] = static_cast<double>(*last);
    state.counters["growth_KiB"] = static_cast<double>(*last - *first);
  }
}

std::optional<long> private_dirty_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Private_Dirty:", 0) == 0) {
      return std::stol(line.substr(14));
    }
  }
  return std::nullopt;
}

// Sends every message at once and reads as many answers, in whatever order they come; the
// result ids of the answers by their message ids, or nothing when one is no credential.
std::optional<std::map<std::string, std::string>> in_flight_together(
    NativeHost& host, const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    if (!host.send(message)) {
      return std::nullopt;
    }
  }
  std::map<std::string, std::string> credentials;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto text = host.next_answer();
    rapidjson::Document answer;
    if (text) {
      answer.Parse(text->c_str(), text->size());
    }
    if (!text || answer.HasParseError() || !answer.HasMember("result") ||
        !answer["result"].IsObject() || !answer["result"].HasMember("id")) {
      std::cerr << "not a credential: " << text.value_or("(no answer)") << "\n";
      return std::nullopt;
    }
    credentials[answer["id"].GetString()] = answer["result"]["id"].GetString();
  }
  return credentials;
}

// `count` creates and then the gets of their credentials, kPairsInFlight at a time, numbered
// from `number`; false when one did not give a credential.
bool creates_and_gets_in_flight(NativeHost& host, unsigned& number, int count) {
  for (int done = 0; done < count; done += kPairsInFlight) {
    std::vector<std::string> creates;
    std::vector<unsigned> numbers;
    for (int i = 0; i < std::min(kPairsInFlight, count - done); ++i, number += 3) {
      creates.push_back(create_message(number));
      numbers.push_back(number);
    }
    const auto created = in_flight_together(host, creates);
    if (!created) {
      return false;
    }
    std::vector<std::string> gets;
    for (const unsigned n : numbers) {
      gets.push_back(get_message(n, created->at("c" + std::to_string(n))));
    }
    if (!in_flight_together(host, gets)) {
      return false;
    }
  }
  return true;
}

void BM_HostGrowthOver3000Pairs(benchmark::State& state) {
  if (!road().ready()) {
    state.SkipWithError("the desktop did not start");
    return;
  }
  for (auto _ : state) {
    const auto host = road().start_host();
    unsigned number = 100000;
    const int warm_pairs = kRequestsForMemory / 2;
    bool served = creates_and_gets_in_flight(*host, number, warm_pairs);
    const auto after_warm = private_dirty_kib(host->pid());
    served = served && creates_and_gets_in_flight(*host, number, kPairsForGrowth - warm_pairs);
    const auto after_all = private_dirty_kib(host->pid());
    if (!served || !after_warm || !after_all) {
      state.SkipWithError("the host did not serve every request");
      return;
    }
    const double requests = 2.0 * (kPairsForGrowth - warm_pairs);
    state.counters["private_dirty_KiB_after_100"] = static_cast<double>(*after_warm);
    state.counters["private_dirty_KiB_after_6000"] = static_cast<double>(*after_all);
    state.counters["growth_KiB_per_request"] =
        static_cast<double>(*after_all - *after_warm) / requests;
    std::cout << "private dirty memory: " << *after_warm << " KiB after 100 requests, "
              << *after_all << " KiB after " << 2 * kPairsForGrowth << "; growth "
              << static_cast<double>(*after_all - *after_warm) / requests
              << " KiB per request (goal: under 0.05)\n";
  }
}

// The first create through a new host with no desktop running: the host launches it.
void BM_ColdFirstCreateThroughTheHost(benchmark::State& state) {
  const ScopedPin pin(state.range(0) == 1);  // the host, and the desktop it launches, inherit it
  Road& cold = cold_road();
  std::unique_ptr<NativeHost> host;
  unsigned number = 5000;
  for (auto _ : state) {
    state.PauseTiming();
    host.reset();
    cold.stop_launched_desktops();
    host = cold.start_host();
    number += 3;
    state.ResumeTiming();
    if (!round_trip(*host, create_message(number))) {
      state.SkipWithError("the host did not answer with a credential");
      break;
    }
  }
  host.reset();
  cold.stop_launched_desktops();
}

// What a cold create cannot avoid: the pauses one request mandates, then the desktop's own time
// from its start to its READY=1.
void BM_PausesAndDesktopStartToReady(benchmark::State& state) {
  const ScopedPin pin(state.range(0) == 1);
  Road& cold = cold_road();
  for (auto _ : state) {
    state.PauseTiming();
    const test_support::NotifySocket notify;
    state.ResumeTiming();
    for (int sample = 0; sample < kWindowSamples; ++sample) {
      std::this_thread::sleep_for(kSamplePause);
    }
    std::this_thread::sleep_for(kConnectionPause);
    cold.start_desktop(notify.address());
    const bool ready = notify.wait_ready(std::chrono::seconds(30));
    state.PauseTiming();
    cold.stop_desktop();
    state.ResumeTiming();
    if (!ready) {
      state.SkipWithError("the desktop did not say READY=1");
      break;
    }
  }
}

// What a cold create needs besides the launch: a desktop started here to its READY=1, then the
// first create through a new host, with the desktop's vault still locked.
void BM_StartToReadyThenLockedFirstCreate(benchmark::State& state) {
  const ScopedPin pin(state.range(0) == 1);
  Road& cold = cold_road();
  std::unique_ptr<NativeHost> host;
  unsigned number = 9000;
  for (auto _ : state) {
    state.PauseTiming();
    host.reset();
    cold.stop_desktop();
    const test_support::NotifySocket notify;
    number += 3;
    state.ResumeTiming();
    cold.start_desktop(notify.address());
    if (!notify.wait_ready(std::chrono::seconds(30))) {
      state.SkipWithError("the desktop did not say READY=1");
      break;
    }
    state.PauseTiming();
    host = cold.start_host();
    state.ResumeTiming();
    if (!round_trip(*host, create_message(number))) {
      state.SkipWithError("the host did not answer with a credential");
      break;
    }
  }
  host.reset();
  cold.stop_desktop();
}

BENCHMARK(BM_CreateAndGetThroughTheHost)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MandatedPauses)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HostMemoryOver100Requests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HostGrowthOver3000Pairs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ColdFirstCreateThroughTheHost)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StartToReadyThenLockedFirstCreate)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PausesAndDesktopStartToReady)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench_support::RatioReporter reporter(
      bench_support::Clock::Real, "One create and one get, from message written to answer read:");
  bench_support::add_unpinned_and_pinned(reporter, "through the host / mandated pauses",
                                         "BM_CreateAndGetThroughTheHost", "BM_MandatedPauses",
                                         bench_support::Target::at_most(1.05));
  bench_support::add_unpinned_and_pinned(
      reporter, "cold first create through the host / (pauses + desktop start to ready)",
      "BM_ColdFirstCreateThroughTheHost", "BM_PausesAndDesktopStartToReady",
      bench_support::Target::at_most(1.10));
  bench_support::add_unpinned_and_pinned(
      reporter, "cold first create / (desktop start to ready + its first create, locked)",
      "BM_ColdFirstCreateThroughTheHost", "BM_StartToReadyThenLockedFirstCreate",
      bench_support::Target::at_most(1.10));
  return bench_support::run_benchmarks(argc, argv, reporter);
}

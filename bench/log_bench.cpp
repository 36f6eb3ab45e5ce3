// The cost of the logging pipeline at its two common sites: a TRACE site that the default filter
// disables (a level comparison, no formatting, no allocation), and an INFO event with two fields
// that goes all the way to the OS log. Beside them, an empty loop and a plain snprintf of the same
// line, so the figures read as ratios. The OS log's backend is replaced by one that discards
// entries: the journal's or a terminal's own cost is not ours.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "autofill_provider/logging.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/eventlog/event.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace {

std::atomic<long> g_allocations{0};

constexpr char kPath[] = "\"/home/user/Library/Group Containers/TEAM.com.quorvalin.desktop/s.af\"";
constexpr char kError[] = "Connection refused (os error 111)";

class DiscardingBackend : public platform::OsLogBackend {
 public:
  void write(const platform::OsLogEntry& entry) override {
    benchmark::DoNotOptimize(entry.line.data());
  }
};

void count_allocations(benchmark::State& state, long before) {
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_EmptyLoop(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptyLoop);

void BM_DisabledTraceSite(benchmark::State& state) {
  const long before = g_allocations.load();
  for (auto _ : state) {
    QV_EVENT(eventlog::Level::Trace, "desktop_core::ipc::client", "Attempting to connect",
             {"path", kPath}, {"error", kError});
    benchmark::ClobberMemory();
  }
  count_allocations(state, before);
}
BENCHMARK(BM_DisabledTraceSite);

void BM_EnabledInfoEventTwoFields(benchmark::State& state) {
  const long before = g_allocations.load();
  for (auto _ : state) {
    QV_EVENT(eventlog::Level::Info, "desktop_core::ipc::client", "Attempting to connect",
             {"path", kPath}, {"error", kError});
  }
  count_allocations(state, before);
}
BENCHMARK(BM_EnabledInfoEventTwoFields);

void BM_SnprintfSameLine(benchmark::State& state) {
  char line[256];
  for (auto _ : state) {
    std::snprintf(line, sizeof line, "%s  %s=%s %s=%s", "Attempting to connect", "error", kError,
                  "path", kPath);
    benchmark::DoNotOptimize(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnprintfSameLine);

void declare_ratios(bench_support::RatioReporter& reporter) {
  const auto ratio = [&](const std::string& a, const std::string& b) {
    reporter.add_ratio({a + " / " + b, a, b, {}});
  };
  ratio("BM_DisabledTraceSite", "BM_EmptyLoop");
  ratio("BM_DisabledTraceSite", "BM_SnprintfSameLine");
  ratio("BM_EnabledInfoEventTwoFields", "BM_SnprintfSameLine");
  ratio("BM_EnabledInfoEventTwoFields", "BM_EmptyLoop");
}

}  // namespace

// Counts heap allocations, to show that a disabled site makes none. (g++ mistakes the free in
// these replacements for a mismatch with the replaced operator new.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  ::unsetenv(autofill_provider::kLogDirectivesVariable);
  platform::os_log_replace_backend(std::make_shared<DiscardingBackend>());
  autofill_provider::initialize_logging();
  bench_support::RatioReporter reporter(bench_support::Clock::Real, "Ratios (time per iteration):");
  declare_ratios(reporter);
  return bench_support::run_benchmarks(argc, argv, reporter);
}

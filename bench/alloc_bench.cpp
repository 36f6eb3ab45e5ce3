// The cost of the wiping allocator: one allocate-and-release through zeroizing_alloc against the
// same through plain malloc/free, for small, medium and large blocks. The block is written once in
// both cases, so the difference is the wipe (and nothing is optimised away). Each size prints the
// ratio wiping/plain after both have run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <benchmark/benchmark.h>

#include "zeroizing_alloc/zeroizing_alloc.hpp"

namespace {

constexpr std::size_t kAlignment = 8;

void touch(void* block, std::size_t size) {
  std::memset(block, 0x5A, size);
  benchmark::DoNotOptimize(block);
  benchmark::ClobberMemory();
}

void BM_Plain(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size);
    touch(block, size);
    std::free(block);
  }
}

void BM_Wiping(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = zeroizing_alloc::allocate(size, kAlignment);
    touch(block, size);
    zeroizing_alloc::release(block, size, kAlignment);
  }
}

void BM_WipingGrow(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = zeroizing_alloc::allocate(size / 2, kAlignment);
    touch(block, size / 2);
    block = zeroizing_alloc::resize(block, size / 2, kAlignment, size);
    zeroizing_alloc::release(block, size, kAlignment);
  }
}

void BM_PlainGrow(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size / 2);
    touch(block, size / 2);
    block = std::realloc(block, size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

constexpr long kSizes[] = {32, 1024, 1 << 20};

// Collects per-iteration CPU times (steadier than wall time on a shared machine) by benchmark name
// and prints the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nwiping / plain in CPU time, per allocate-and-release and per grow (moving / "
        "realloc):\n");
    for (long size : kSizes) {
      print_ratio("BM_Wiping", "BM_Plain", size);
      print_ratio("BM_WipingGrow", "BM_PlainGrow", size);
    }
  }

 private:
  void print_ratio(const std::string& wiping, const std::string& plain, long size) {
    const std::string suffix = "/" + std::to_string(size);
    auto a = times_.find(wiping + suffix);
    auto b = times_.find(plain + suffix);
    if (a != times_.end() && b != times_.end() && b->second > 0) {
      std::printf("  %-14s %8ld B: %6.2fx\n", wiping.c_str(), size, a->second / b->second);
    }
  }

  std::map<std::string, double> times_;
};

}  // namespace

// Each size runs plain then wiping, so both are measured in the same run under the same load.
BENCHMARK(BM_Plain)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_Wiping)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_PlainGrow)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_WipingGrow)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The cost of the wiping allocator: one allocate-and-release through zeroizing_alloc against the
// same through plain malloc/free, for small, medium and large blocks. The block is written once in
// both cases, so the difference is the wipe (and nothing is optimised away). Each size prints the
// ratio wiping/plain after both have run.

#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.hpp"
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

void declare_ratios(bench_support::RatioReporter& reporter) {
  for (long size : kSizes) {
    const std::string suffix = "/" + std::to_string(size);
    const std::string bytes = " " + std::to_string(size) + " B";
    reporter.add_ratio({"BM_Wiping" + bytes, "BM_Wiping" + suffix, "BM_Plain" + suffix, {}});
    reporter.add_ratio(
        {"BM_WipingGrow" + bytes, "BM_WipingGrow" + suffix, "BM_PlainGrow" + suffix, {}});
  }
}

}  // namespace

// Each size runs plain then wiping, so both are measured in the same run under the same load.
BENCHMARK(BM_Plain)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_Wiping)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_PlainGrow)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_WipingGrow)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);

int main(int argc, char** argv) {
  // CPU time: steadier than wall time on a shared machine, and nothing here waits for another
  // thread.
  bench_support::RatioReporter reporter(
      bench_support::Clock::Cpu,
      "wiping / plain in CPU time, per allocate-and-release and per grow (moving / realloc):");
  declare_ratios(reporter);
  return bench_support::run_benchmarks(argc, argv, reporter);
}

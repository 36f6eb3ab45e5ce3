// Frame encode and decode against a plain memcpy of the same bytes, measured in the same run, for
// a typical message (300 bytes) and the largest frame (1 MiB). Encoding copies the payload once
// into a reused output string; decoding copies the wire bytes once into the decoder's reused
// receive buffer (what a socket read does) and hands the payload out in place. "Decode to string"
// adds the copy that FramedStream::read_frame makes to return the payload as its own string.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.hpp"
#include "core/ipc/wire/frame_codec.hpp"

namespace {

using desktop_core::ipc::encode_frame;
using desktop_core::ipc::FrameDecoder;

std::string payload_of(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    payload[i] = static_cast<char>('a' + i % 26);
  }
  return payload;
}

std::string wire_of(std::size_t size) {
  std::string wire;
  encode_frame(payload_of(size), wire);
  return wire;
}

void set_bytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string source = payload_of(size);
  std::vector<char> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, size);
}

void BM_Encode(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string payload = payload_of(size);
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(encode_frame(payload, out));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, size);
}

void BM_Decode(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string wire = wire_of(size);
  FrameDecoder decoder;
  for (auto _ : state) {
    decoder.feed(wire);
    const FrameDecoder::Next next = decoder.next();
    benchmark::DoNotOptimize(next.bytes.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, size);
}

void BM_DecodeToString(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string wire = wire_of(size);
  FrameDecoder decoder;
  for (auto _ : state) {
    decoder.feed(wire);
    std::string payload(decoder.next().bytes);
    benchmark::DoNotOptimize(payload.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, size);
}

constexpr std::int64_t kSmall = 300;
constexpr std::int64_t kLarge = 1048576;
BENCHMARK(BM_Memcpy)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Encode)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Decode)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_DecodeToString)->Arg(kSmall)->Arg(kLarge);

// Speed relative to memcpy of the same bytes, memcpy's time over the frame's: 1.0 is as fast as
// memcpy, 0.5 half as fast.
void declare_ratios(bench_support::RatioReporter& reporter) {
  for (const char* name : {"BM_Encode", "BM_Decode", "BM_DecodeToString"}) {
    for (const std::int64_t size : {kSmall, kLarge}) {
      const std::string suffix = "/" + std::to_string(size);
      std::optional<bench_support::Target> target;
      if (size == kLarge) {
        target = bench_support::Target::no_less_than(0.5);
      }
      reporter.add_ratio({std::string(name) + " " + std::to_string(size) + " bytes",
                          "BM_Memcpy" + suffix, name + suffix, target});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::RatioReporter reporter(bench_support::Clock::Real,
                                        "Speed relative to memcpy of the same bytes:");
  declare_ratios(reporter);
  return bench_support::run_benchmarks(argc, argv, reporter);
}

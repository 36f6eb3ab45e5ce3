// One registration request crossing the call boundary (the front end serializes it, the core
// copies the bytes into its own buffer, decodes them and releases the buffer) beside a plain copy
// of the same record. Prints the ratio crossing/copy after both have run.

#include <benchmark/benchmark.h>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "bench/support/ratio_reporter.hpp"

namespace {

namespace codec = autofill_provider::boundary_codec;
using autofill_provider::Bytes;
using autofill_provider::PasskeyRegistrationRequest;

// A typical request: a 32-byte hash, a 16-byte user handle, three algorithms, two excluded ids.
PasskeyRegistrationRequest typical_request() {
  PasskeyRegistrationRequest request;
  request.rpId = "login.example.com";
  request.clientDataHash = Bytes(32, 0x5A);
  request.userVerification = autofill_provider::UserVerification::Required;
  request.clientWindow = {{1280, 400}, std::nullopt};
  request.userName = "someone@example.com";
  request.userHandle = Bytes(16, 0x11);
  request.supportedAlgorithms = {-7, -8, -257};
  request.excludedCredentials = {Bytes(32, 0x01), Bytes(32, 0x02)};
  request.context = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  return request;
}

void BM_Crossing(benchmark::State& state) {
  const PasskeyRegistrationRequest request = typical_request();
  for (auto _ : state) {
    const auto bytes = codec::lower(request);
    CallStatus status{};
    CoreBuffer buffer = qv_autofill_buffer_from_bytes(static_cast<std::int32_t>(bytes.size()),
                                                      bytes.data(), &status);
    auto lifted = codec::lift<PasskeyRegistrationRequest>(
        {buffer.data, static_cast<std::size_t>(buffer.length)});
    qv_autofill_buffer_free(buffer, &status);
    benchmark::DoNotOptimize(lifted);
  }
}
BENCHMARK(BM_Crossing);

void BM_PlainCopy(benchmark::State& state) {
  const PasskeyRegistrationRequest request = typical_request();
  for (auto _ : state) {
    PasskeyRegistrationRequest copy = request;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PlainCopy);

}  // namespace

int main(int argc, char** argv) {
  bench_support::RatioReporter reporter(bench_support::Clock::Real);
  reporter.add_ratio({"crossing/plain copy", "BM_Crossing", "BM_PlainCopy", {}});
  return bench_support::run_benchmarks(argc, argv, reporter);
}

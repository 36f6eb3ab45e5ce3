// One registration request crossing the call boundary (the front end serializes it, the core
// copies the bytes into its own buffer, decodes them and releases the buffer) beside a plain copy
// of the same record. Prints the ratio crossing/copy after both have run.

#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "autofill_provider/boundary/autofill_provider.h"
#include "autofill_provider/interface/boundary_codec.hpp"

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        ns_per_iteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double crossing = ns_per_iteration_["BM_Crossing"];
    const double copy = ns_per_iteration_["BM_PlainCopy"];
    if (crossing > 0 && copy > 0) {
      std::printf("crossing/plain copy: %.2fx (%.0f ns vs %.0f ns)\n", crossing / copy, crossing,
                  copy);
    }
  }

 private:
  std::map<std::string, double> ns_per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

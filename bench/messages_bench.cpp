// The cost of the provider messages beside a plain RapidJSON parse of the same texts.
//
// Encode: a registration request written as its message text. Decode: a registration response
// read as an incoming message and its payload converted into the response record. Baselines: the
// request and the response text each parsed into a plain rapidjson::Document. After the run the
// program prints the ratios; the target is that encoding plus decoding one message costs at most
// 1.5 times a plain parse of a message of that size.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"

namespace {

using namespace autofill_provider;

Bytes sample_bytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed + i * 37);
  }
  return bytes;
}

ExtensionRequestMessage registration_request() {
  PasskeyRegistrationRequest request;
  request.rpId = "login.example.com";
  request.clientDataHash = sample_bytes(32, 11);
  request.userVerification = UserVerification::Required;
  request.clientWindow = {{640, 360}, std::nullopt};
  request.userName = "alice@example.com";
  request.userHandle = sample_bytes(16, 5);
  request.supportedAlgorithms = {-7, -257};
  request.excludedCredentials = {sample_bytes(16, 1)};
  request.context = "6f1c2d3e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
  return {1, request};
}

std::string byte_array(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i == 0 ? "" : ",") + std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string registration_response() {
  return R"({"sequence_number":1,"value":{"Ok":{"rpId":"login.example.com","clientDataHash":)" +
         byte_array(sample_bytes(32, 11)) + R"(,"credentialId":)" +
         byte_array(sample_bytes(16, 3)) + R"(,"attestationObject":)" +
         byte_array(sample_bytes(64, 9)) + "}}}";
}

std::string request_text() {
  std::string text;
  (void)write_request_message(registration_request(), text);
  return text;
}

void BM_EncodeRegistrationRequest(benchmark::State& state) {
  const ExtensionRequestMessage message = registration_request();
  for (auto _ : state) {
    std::string text;  // a fresh string each time, as the client makes one per request
    if (write_request_message(message, text)) {
      state.SkipWithError("write failed");
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request_text().size()));
}

void BM_DecodeRegistrationResponse(benchmark::State& state) {
  const std::string text = registration_response();
  for (auto _ : state) {
    auto message = read_incoming_message(text);
    const auto& response = std::get<ResponseMessage>(message.value());
    auto record =
        convert_payload<PasskeyRegistrationResponse>(std::get<JsonPayload>(response.value).value());
    if (!record) {
      state.SkipWithError("convert failed");
    }
    benchmark::DoNotOptimize(record.value().rpId.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void plain_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BaselineParseRequest(benchmark::State& state) {
  plain_parse(state, request_text());
}
void BM_BaselineParseResponse(benchmark::State& state) {
  plain_parse(state, registration_response());
}

BENCHMARK(BM_EncodeRegistrationRequest);
BENCHMARK(BM_DecodeRegistrationResponse);
BENCHMARK(BM_BaselineParseRequest);
BENCHMARK(BM_BaselineParseResponse);

// Keeps each benchmark's time per iteration so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // CPU time: on a shared machine the wall clock also counts the time other work held the CPU.
    // With repetitions the median counts; otherwise the one run.
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration) {
        nanoseconds_[name] = run.GetAdjustedCPUTime();
      }
    }
  }

  void print_ratios() const {
    const double encode = time("BM_EncodeRegistrationRequest");
    const double decode = time("BM_DecodeRegistrationResponse");
    const double parse_request = time("BM_BaselineParseRequest");
    const double parse_response = time("BM_BaselineParseResponse");
    if (encode <= 0 || decode <= 0 || parse_request <= 0 || parse_response <= 0) {
      return;  // filtered out, nothing to compare
    }
    const double plain = (parse_request + parse_response) / 2;
    std::printf("texts: request %zu bytes, response %zu bytes\n", request_text().size(),
                registration_response().size());
    std::printf("encode request / plain parse of it:      %.2fx\n", encode / parse_request);
    std::printf("decode response / plain parse of it:     %.2fx\n", decode / parse_response);
    std::printf("encode + decode / one plain parse:       %.2fx (target 1.5x)\n",
                (encode + decode) / plain);
  }

 private:
  double time(const std::string& name) const {
    if (const auto median = medians_.find(name); median != medians_.end()) {
      return median->second;
    }
    const auto it = nanoseconds_.find(name);
    return it == nanoseconds_.end() ? 0 : it->second;
  }

  std::map<std::string, double> nanoseconds_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}

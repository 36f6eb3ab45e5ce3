// The cost of the provider messages beside a plain RapidJSON parse of the same texts.
//
// Encode: a registration request written as its message text. Decode: a registration response
// read as an incoming message and its payload converted into the response record. Baselines: the
// request and the response text each parsed into a plain rapidjson::Document. After the run the
// program prints the ratios; the target is that encoding plus decoding one message costs at most
// 1.5 times a plain parse of a message of that size.
//
// Strict read: the response text read by the strict reader under the incoming-message reader's
// rules, as that reader reads it (iterative), beside the same handler, stream and document driven
// by the recursive parser, as it read before it was bounded without recursion: the cost of
// keeping deep input off the stack.
//
// Large: a registration request of about 1 MiB, half of it text (mostly ASCII, some multi-byte
// characters, a character that needs escaping every 64 bytes) and half byte arrays, written as
// its message text, beside a plain parse of that text.

#include <cstddef>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/json/reader.hpp"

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

// About `size` bytes of text: ASCII words, a two-byte and a three-byte character now and then,
// and a quotation mark or a newline every 64 bytes.
std::string sample_text(std::size_t size) {
  const std::string pieces[] = {"alice ", "caf\xC3\xA9 ",
                                "\xE2\x82\xAC"
                                "12 ",
                                "example.com/"};
  std::string text;
  std::size_t piece = 0;
  while (text.size() < size) {
    text += pieces[piece++ % std::size(pieces)];
    if (text.size() % 64 < 8) {
      text += piece % 2 == 0 ? '"' : '\n';
    }
  }
  return text;
}

// About 1 MiB once written: half text, half byte arrays.
ExtensionRequestMessage large_registration_request() {
  ExtensionRequestMessage message = registration_request();
  auto& request = std::get<PasskeyRegistrationRequest>(message.request);
  request.userName = sample_text(512 * 1024);
  request.userHandle = sample_bytes(64 * 1024, 5);
  request.excludedCredentials = {sample_bytes(32 * 1024, 1), sample_bytes(32 * 1024, 2)};
  return message;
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

void BM_EncodeLargeRequest(benchmark::State& state) {
  const ExtensionRequestMessage message = large_registration_request();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text;
    if (write_request_message(message, text)) {
      state.SkipWithError("write failed");
    }
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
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

namespace json = desktop_core::json;

// As the incoming-message reader reads: its rules, a document whose pool starts in a 4 KiB chunk.
template <bool kIterative>
void strict_read(benchmark::State& state) {
  const std::string text = registration_response();
  constexpr std::string_view kPayload[] = {"value", "Ok"};
  const json::Rules rules{json::Duplicates::LastWins, 128, json::Texts::Report, kPayload};
  for (auto _ : state) {
    alignas(std::max_align_t) char chunk[4096];
    JsonAllocator stack;
    JsonPoolAllocator pool{chunk, sizeof chunk, 16384, &stack};
    JsonDocument document{&pool, 1024, &stack};
    bool read = false;
    if constexpr (kIterative) {
      std::optional<json::IllFormedText> ill_formed;
      read = !json::read(text, document, rules, &stack, &ill_formed);
    } else {
      using Stream = json::internal::LoneHighStream;
      Stream stream(text);
      json::internal::StrictHandler<JsonDocument, Stream> handler(document, rules, stream);
      rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> reader(&stack);
      auto generate = [&](JsonDocument&) {
        return !reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, handler).IsError();
      };
      document.Populate(generate);
      read = !document.HasParseError();
    }
    if (!read) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_StrictReadResponse(benchmark::State& state) {
  strict_read<true>(state);
}
void BM_StrictReadResponseRecursive(benchmark::State& state) {
  strict_read<false>(state);
}

void BM_BaselineParseRequest(benchmark::State& state) {
  plain_parse(state, request_text());
}
void BM_BaselineParseResponse(benchmark::State& state) {
  plain_parse(state, registration_response());
}
void BM_BaselineParseLargeRequest(benchmark::State& state) {
  std::string text;
  (void)write_request_message(large_registration_request(), text);
  plain_parse(state, text);
}

BENCHMARK(BM_EncodeRegistrationRequest);
BENCHMARK(BM_DecodeRegistrationResponse);
BENCHMARK(BM_BaselineParseRequest);
BENCHMARK(BM_BaselineParseResponse);
BENCHMARK(BM_StrictReadResponse);
BENCHMARK(BM_StrictReadResponseRecursive);
BENCHMARK(BM_EncodeLargeRequest);
BENCHMARK(BM_BaselineParseLargeRequest);

// The target: encoding plus decoding one message against one plain parse of a message that size
// (the mean of the two baselines). Printed after the declared ratios, once all four have run.
void print_round_trip_ratio(const bench_support::RatioReporter& reporter) {
  const auto encode = reporter.time_ns("BM_EncodeRegistrationRequest");
  const auto decode = reporter.time_ns("BM_DecodeRegistrationResponse");
  const auto parse_request = reporter.time_ns("BM_BaselineParseRequest");
  const auto parse_response = reporter.time_ns("BM_BaselineParseResponse");
  if (!encode || !decode || !parse_request || !parse_response) {
    return;  // filtered out, nothing to compare
  }
  bench_support::print_ratio(std::cout, "encode + decode / one plain parse", *encode + *decode,
                             (*parse_request + *parse_response) / 2,
                             bench_support::Target::at_most(1.5));
}

}  // namespace

int main(int argc, char** argv) {
  // CPU time: on a shared machine the wall clock also counts the time other work held the CPU.
  bench_support::RatioReporter reporter(
      bench_support::Clock::Cpu, "texts: request " + std::to_string(request_text().size()) +
                                     " bytes, response " +
                                     std::to_string(registration_response().size()) + " bytes");
  reporter.add_ratio({"encode request / plain parse of it",
                      "BM_EncodeRegistrationRequest",
                      "BM_BaselineParseRequest",
                      {}});
  reporter.add_ratio({"decode response / plain parse of it",
                      "BM_DecodeRegistrationResponse",
                      "BM_BaselineParseResponse",
                      {}});
  reporter.add_ratio({"strict read of the response, iterative / recursive",
                      "BM_StrictReadResponse",
                      "BM_StrictReadResponseRecursive",
                      {}});
  reporter.add_ratio({"encode ~1 MiB request / plain parse of it",
                      "BM_EncodeLargeRequest",
                      "BM_BaselineParseLargeRequest",
                      {}});
  const int status = bench_support::run_benchmarks(argc, argv, reporter);
  print_round_trip_ratio(reporter);
  return status;
}

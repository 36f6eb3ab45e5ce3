// Feeds arbitrary text to the incoming-message reader and every success payload to the payload
// conversion of each record. Records that convert are written back as request parameters and
// read again, which must give the same record: the writer and the reader agree on every form.
// No text the reader hands on may be ill-formed UTF-8, whatever the escapes decoded to, and only a
// refused text names a request it answers.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "autofill_provider/messages/text_scan.hpp"

namespace {

using namespace autofill_provider;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void require_well_formed(std::string_view text) {
  require(utf8_problem(text) == TextProblem::None);
}

template <class T>
void require_well_formed_texts(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    require_well_formed(value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      require_well_formed_texts(*value);
    }
  } else if constexpr (IsVector<T>::value) {
    for (const auto& element : value) {
      require_well_formed_texts(element);
    }
  } else if constexpr (DescribedRecord<T>) {
    for_each_field(value,
                   [](std::string_view, const auto& field) { require_well_formed_texts(field); });
  }
}

template <class Record>
void check_round_trip(const Record& record) {
  std::string text;
  // Every text of a converted record is well-formed, so the writer has nothing to refuse.
  require(!write_request_message({1, record}, text));
  JsonDocument document;
  document.Parse(text.data(), text.size());
  require(!document.HasParseError() && document.IsObject() && document.HasMember("params"));
  const ReadResult<Record> again = convert_payload<Record>(document["params"]);
  require(again.ok() && again.value() == record);
}

template <class Record>
void convert(const JsonValue& payload) {
  const ReadResult<Record> record = convert_payload<Record>(payload);
  if (!record) {
    require(!record.error().empty());
    return;
  }
  require_well_formed_texts(record.value());
  if constexpr (std::is_constructible_v<ExtensionRequest, Record>) {
    check_round_trip(record.value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::uint32_t> answered;
  const ReadResult<IncomingMessage> message = read_incoming_message(text, &answered);
  if (!message) {
    require(!message.error().empty());
    // A refused text that names the request it answers is refused alike without being asked.
    require(!answered || read_incoming_message(text).error() == message.error());
    return 0;
  }
  require(!answered);
  const auto* response = std::get_if<ResponseMessage>(&message.value());
  if (response == nullptr) {
    return 0;
  }
  const auto* payload = std::get_if<JsonPayload>(&response->value);
  if (payload == nullptr) {
    require_well_formed(std::get<QuorvalinError>(response->value).message());
    return 0;
  }
  const JsonValue& value = payload->value();
  convert<PasskeyRegistrationResponse>(value);
  convert<PasskeyAssertionResponse>(value);
  convert<LockStatusResponse>(value);
  convert<WindowHandleQueryResponse>(value);
  convert<PasskeyRegistrationRequest>(value);
  convert<PasskeyAssertionRequest>(value);
  convert<PasskeyAssertionWithoutUserInterfaceRequest>(value);
  convert<NativeStatus>(value);
  return 0;
}

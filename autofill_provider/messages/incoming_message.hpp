#pragma once
// Reads the messages that reach the provider client: the connection commands and the numbered
// responses of the desktop application.
//
//   command form:  {"command":"connected"|"disconnected"[,"params":null]}
//   response form: {"sequence_number":<0..4294967295>,"value":{"Ok":<payload>}|{"Err":<error>}}
//
// The command form is tried first; other keys are ignored in both forms. A success payload is
// kept as a parsed value: only the callback waiting for it knows which record it should hold.
// A string or key that decodes to ill-formed UTF-8 (an escaped surrogate without its partner)
// refuses the whole text, except inside a success payload, whose conversion refuses it instead
// (payload_reader.hpp). Either way the request waiting for the answer can be ended: a refused
// text that would otherwise read as a response still gives its sequence number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "autofill_interface/errors.hpp"
#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/read_result.hpp"

namespace autofill_provider {

enum class CommandMessage : std::uint8_t { Connected = 0, Disconnected = 1 };

// A success payload and the memory its values live in. Move-only; `value()` stays valid, at the
// same address, for as long as the payload (or the payload it is moved into) lives. A
// default-constructed payload holds null.
class JsonPayload {
 public:
  struct Storage;  // the parsed document and the pool its values live in (incoming_message.cpp)

  JsonPayload();
  explicit JsonPayload(std::unique_ptr<Storage> storage);
  JsonPayload(JsonPayload&&) noexcept;
  JsonPayload& operator=(JsonPayload&&) noexcept;
  ~JsonPayload();

  const JsonValue& value() const;

 private:
  std::unique_ptr<Storage> storage_;
};

struct ResponseMessage {
  std::uint32_t sequenceNumber = 0;
  std::variant<JsonPayload, QuorvalinError> value;
};

using IncomingMessage = std::variant<CommandMessage, ResponseMessage>;

// Parses `text` (UTF-8) as one incoming message. The whole text must be one JSON value, with
// nothing but whitespace around it. On failure gives the reader's error text. When `answered` is
// given, it is set to the sequence number of the response that `text` would be but for its
// ill-formed strings, and left empty in every other case. Thread-safe.
ReadResult<IncomingMessage> read_incoming_message(std::string_view text,
                                                  std::optional<std::uint32_t>* answered = nullptr);

}  // namespace autofill_provider

#include "autofill_provider/messages/incoming_message.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "autofill_provider/messages/text_scan.hpp"
#include "autofill_provider/messages/wire_names.hpp"
#include "core/json/reader.hpp"

namespace autofill_provider {

// One heap block holds the document, its pool and the pool's first chunk, sized so that a
// typical message needs no further allocation. The library's defaults would take a 64 KiB chunk
// and two small allocator objects from the heap for every message, and every block the core
// releases is wiped in full.
struct JsonPayload::Storage {
  static constexpr std::size_t kFirstChunk = 4096;
  static constexpr std::size_t kNextChunks = 16384;
  static constexpr std::size_t kParseStack = 1024;

  Storage() {}  // user-provided, so that make_unique does not zero the chunk first

  alignas(std::max_align_t) char first_chunk[kFirstChunk];
  JsonAllocator stack_allocator;
  JsonPoolAllocator pool{first_chunk, sizeof first_chunk, kNextChunks, &stack_allocator};
  JsonDocument document{&pool, kParseStack, &stack_allocator};
};

JsonPayload::JsonPayload() = default;
JsonPayload::JsonPayload(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
JsonPayload::JsonPayload(JsonPayload&&) noexcept = default;
JsonPayload& JsonPayload::operator=(JsonPayload&&) noexcept = default;
JsonPayload::~JsonPayload() = default;

const JsonValue& JsonPayload::value() const {
  static const JsonValue kNull;
  return storage_ ? storage_->document : kNull;
}

namespace {

std::string_view text_of(const JsonValue& value) {
  return {value.GetString(), value.GetStringLength()};
}

// Error texts name what they found in the message; a name of the message's own is cut, since a
// frame can carry a megabyte and error texts end up in log lines.
constexpr std::size_t kQuotedNameLimit = 64;

std::string quoted(std::string_view name) {
  const std::string_view shown = clip_text(name, kQuotedNameLimit);
  std::string out = "`";
  out += shown;
  out += shown.size() == name.size() ? "`" : "...`";
  return out;
}

namespace json = desktop_core::json;

// No message nests deeper than a few levels; a text that opens more is refused at this depth.
constexpr unsigned kMaxDepth = 128;

// The success payload: its strings are left to the payload reader (payload_reader.hpp), so that a
// bad one fails the waiting request through the payload's conversion.
constexpr std::string_view kPayloadMember[] = {wire::kValue, wire::kOk};

// One pass of the strict reader over the whole text. Every member is kept, a payload's duplicates
// for the payload reader (the last one counts) and the envelope's for the lookups below, which
// refuse them. A string or key outside the payload that decodes to no text is noted, not refused
// at once, so that a response the text would otherwise be can still name the request it answers.
constexpr json::Rules kRules{json::Duplicates::LastWins, kMaxDepth, json::Texts::Report,
                             kPayloadMember};

std::string at_offset(std::string_view reason, std::size_t offset) {
  return std::string(reason) + " (at offset " + std::to_string(offset) + ")";
}

struct ParseOutcome {
  std::optional<std::string> error;       // why the text is not one JSON value
  std::optional<std::string> ill_formed;  // the first ill-formed string outside a payload
};

// Parses the whole of `text` into the storage's document.
ParseOutcome parse_whole(std::string_view text, JsonPayload::Storage& storage) {
  std::optional<json::IllFormedText> ill_formed;
  const std::optional<json::ReadError> error =
      json::read(text, storage.document, kRules, &storage.stack_allocator, &ill_formed);
  ParseOutcome outcome;
  if (ill_formed) {
    outcome.ill_formed = at_offset(ill_formed->problem == json::Problem::LoneSurrogate
                                       ? "Lone surrogate in string."
                                       : "Invalid encoding in string.",
                                   ill_formed->offset);
  }
  if (error) {
    // The reader stops at the bracket that opens one level too many: the offset is just past it.
    outcome.error = error->problem == json::Problem::TooDeep
                        ? at_offset("Nesting deeper than " + std::to_string(kMaxDepth) + " levels.",
                                    error->offset + 1)
                        : at_offset(error->detail, error->offset);
  }
  return outcome;
}

// The member `name` of `object` when it occurs exactly once, else the reason it does not.
struct UniqueMember {
  JsonValue* value = nullptr;
  std::optional<std::string> problem;
};

UniqueMember find_unique(JsonValue& object, std::string_view name, bool required) {
  const auto found = json::find_member(object, name, json::Duplicates::Refuse);
  if (found.duplicate) {
    return {nullptr, "duplicate field " + quoted(name)};
  }
  if (found.value == nullptr && required) {
    return {nullptr, "missing field " + quoted(name)};
  }
  return {found.value, std::nullopt};
}

ReadResult<CommandMessage> read_command(JsonValue& object) {
  using Result = ReadResult<CommandMessage>;
  const UniqueMember command = find_unique(object, wire::kCommand, true);
  if (command.problem) {
    return Result::failure(*command.problem);
  }
  const UniqueMember params = find_unique(object, wire::kParams, false);
  if (params.problem) {
    return Result::failure(*params.problem);
  }
  if (params.value != nullptr && !params.value->IsNull()) {
    return Result::failure(quoted(wire::kParams) + " of a command must be null");
  }
  if (!command.value->IsString()) {
    return Result::failure(quoted(wire::kCommand) + " must be a string");
  }
  const std::string_view name = text_of(*command.value);
  if (name == wire::kConnected) {
    return CommandMessage::Connected;
  }
  if (name == wire::kDisconnected) {
    return CommandMessage::Disconnected;
  }
  return Result::failure("unknown command " + quoted(name));
}

// `Err` holds a bare variant name, or a one-key object from the variant name to its content.
ReadResult<QuorvalinError> read_error(const JsonValue& error) {
  using Result = ReadResult<QuorvalinError>;
  using Kind = QuorvalinError::Kind;
  const bool is_one_key_object = error.IsObject() && error.MemberCount() == 1;
  if (!error.IsString() && !is_one_key_object) {
    return Result::failure(quoted(wire::kErr) + " must be a string or an object with one key");
  }
  const JsonValue& name_value = error.IsString() ? error : error.MemberBegin()->name;
  const JsonValue* content = error.IsString() ? nullptr : &error.MemberBegin()->value;
  const std::string_view name = text_of(name_value);
  for (const Kind kind : all_variants<Kind>()) {
    if (name != QuorvalinError::variant_name(kind)) {
      continue;
    }
    if (kind == QuorvalinError::kKindWithMessage) {
      if (content == nullptr || !content->IsString()) {
        return Result::failure("error variant " + quoted(name) + " must hold a string");
      }
      return QuorvalinError::of(kind, std::string(text_of(*content)));
    }
    if (content != nullptr && !content->IsNull()) {
      return Result::failure("error variant " + quoted(name) + " must hold null");
    }
    return QuorvalinError::of(kind, {});
  }
  return Result::failure("unknown error variant " + quoted(name));
}

ReadResult<ResponseMessage> read_response(std::unique_ptr<JsonPayload::Storage>& storage) {
  JsonDocument& document = storage->document;
  using Result = ReadResult<ResponseMessage>;
  const UniqueMember sequence = find_unique(document, wire::kResponseSequenceNumber, true);
  if (sequence.problem) {
    return Result::failure(*sequence.problem);
  }
  const UniqueMember value = find_unique(document, wire::kValue, true);
  if (value.problem) {
    return Result::failure(*value.problem);
  }
  if (!sequence.value->IsUint()) {
    return Result::failure(quoted(wire::kResponseSequenceNumber) +
                           " must be an integer from 0 to 4294967295");
  }
  ResponseMessage response;
  response.sequenceNumber = sequence.value->GetUint();
  JsonValue& outcome = *value.value;
  const bool one_key = outcome.IsObject() && outcome.MemberCount() == 1;
  const std::string_view key = one_key ? text_of(outcome.MemberBegin()->name) : "";
  if (key == wire::kOk) {
    // Move the payload out of the tree and make it the document's root: the document keeps the
    // memory, and the payload is the only value left in it that anyone can reach.
    JsonValue payload;
    payload.Swap(outcome.MemberBegin()->value);
    static_cast<JsonValue&>(document).Swap(payload);
    response.value = JsonPayload(std::move(storage));
    return response;
  }
  if (key == wire::kErr) {
    ReadResult<QuorvalinError> error = read_error(outcome.MemberBegin()->value);
    if (!error) {
      return Result::failure(error.error());
    }
    response.value = std::move(error).value();
    return response;
  }
  return Result::failure(quoted(wire::kValue) + " must be an object with the single key " +
                         quoted(wire::kOk) + " or " + quoted(wire::kErr));
}

// The message a parsed document holds.
ReadResult<IncomingMessage> read_document(std::unique_ptr<JsonPayload::Storage>& storage) {
  using Result = ReadResult<IncomingMessage>;
  JsonDocument& document = storage->document;
  if (!document.IsObject()) {
    return Result::failure("message is not a JSON object");
  }
  ReadResult<CommandMessage> command = read_command(document);
  if (command) {
    return IncomingMessage(command.value());
  }
  ReadResult<ResponseMessage> response = read_response(storage);
  if (response) {
    return IncomingMessage(std::move(response).value());
  }
  return Result::failure("message is neither a command (" + command.error() + ") nor a response (" +
                         response.error() + ")");
}

}  // namespace

ReadResult<IncomingMessage> read_incoming_message(std::string_view text,
                                                  std::optional<std::uint32_t>* answered) {
  using Result = ReadResult<IncomingMessage>;
  if (answered != nullptr) {
    answered->reset();
  }
  auto storage = std::make_unique<JsonPayload::Storage>();
  const ParseOutcome parsed = parse_whole(text, *storage);
  if (parsed.ill_formed) {
    if (answered != nullptr && !parsed.error) {
      ReadResult<IncomingMessage> otherwise = read_document(storage);
      if (otherwise && std::holds_alternative<ResponseMessage>(otherwise.value())) {
        *answered = std::get<ResponseMessage>(otherwise.value()).sequenceNumber;
      }
    }
    return Result::failure(*parsed.ill_formed);
  }
  if (parsed.error) {
    return Result::failure(*parsed.error);
  }
  return read_document(storage);
}

}  // namespace autofill_provider

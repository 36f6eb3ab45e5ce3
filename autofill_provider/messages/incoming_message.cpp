#include "autofill_provider/messages/incoming_message.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include "autofill_provider/messages/wire_names.hpp"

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

std::string quoted(std::string_view name) {
  std::string out = "`";
  out += name;
  out += '`';
  return out;
}

// No message nests deeper than a few levels. The parser recurses once per level, so a text that
// opens a million brackets (one frame can hold that many) would overflow the stack; the builder
// stops the parse at this depth instead. (The iterative parser has no such limit, but costs half
// again as much on every message.)
constexpr unsigned kMaxDepth = 128;

// Builds the document from the parser's events, refusing to open more than kMaxDepth levels.
class DepthLimitedBuilder {
 public:
  using Ch = char;
  explicit DepthLimitedBuilder(JsonDocument& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned i) { return document_.Uint(i); }
  bool Int64(std::int64_t i) { return document_.Int64(i); }
  bool Uint64(std::uint64_t i) { return document_.Uint64(i); }
  bool Double(double d) { return document_.Double(d); }
  bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) {
    return document_.RawNumber(s, n, copy);
  }
  bool String(const Ch* s, rapidjson::SizeType n, bool copy) {
    return document_.String(s, n, copy);
  }
  bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return document_.Key(s, n, copy); }
  bool StartObject() { return ++depth_ <= kMaxDepth && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return document_.EndObject(members);
  }
  bool StartArray() { return ++depth_ <= kMaxDepth && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return document_.EndArray(elements);
  }

 private:
  JsonDocument& document_;
  unsigned depth_ = 0;
};

// Parses the whole of `text` into the storage's document. The parser is told to stop after the
// root value so that the rest is checked here against the full length: the parser alone would
// take a NUL byte as the end of the text and accept whatever follows it.
std::optional<std::string> parse_whole(std::string_view text, JsonPayload::Storage& storage) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> reader(
      &storage.stack_allocator);
  rapidjson::ParseResult result;
  auto generate = [&](JsonDocument& document) {
    DepthLimitedBuilder builder(document);
    result = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, builder);
    return !result.IsError();
  };
  storage.document.Populate(generate);

  std::size_t offset = result.Offset();
  if (result.Code() == rapidjson::kParseErrorTermination) {
    return "Nesting deeper than " + std::to_string(kMaxDepth) + " levels. (at offset " +
           std::to_string(offset) + ")";
  }
  rapidjson::ParseErrorCode code = result.Code();
  if (code == rapidjson::kParseErrorNone) {
    offset = text.find_first_not_of(" \t\n\r", stream.Tell());
    if (offset == std::string_view::npos) {
      return std::nullopt;
    }
    code = rapidjson::kParseErrorDocumentRootNotSingular;
  }
  return std::string(rapidjson::GetParseError_En(code)) + " (at offset " + std::to_string(offset) +
         ")";
}

// The member `name` of `object` when it occurs exactly once, else the reason it does not.
struct UniqueMember {
  JsonValue* value = nullptr;
  std::optional<std::string> problem;
};

UniqueMember find_unique(JsonValue& object, std::string_view name, bool required) {
  UniqueMember found;
  // Indexed: comparing the library's member iterators is ambiguous under C++20's operator rules.
  const auto members = object.MemberBegin();
  for (rapidjson::SizeType i = 0; i < object.MemberCount(); ++i) {
    auto& member = members[i];
    if (text_of(member.name) == name) {
      if (found.value != nullptr) {
        return {nullptr, "duplicate field " + quoted(name)};
      }
      found.value = &member.value;
    }
  }
  if (found.value == nullptr && required) {
    found.problem = "missing field " + quoted(name);
  }
  return found;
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
  if (name == QuorvalinError::variant_name(Kind::Internal)) {
    if (content == nullptr || !content->IsString()) {
      return Result::failure("error variant " + quoted(name) + " must hold a string");
    }
    return QuorvalinError::internal(std::string(text_of(*content)));
  }
  for (const Kind kind :
       {Kind::Disconnected, Kind::ExcludedCredentialMatched, Kind::CredentialNotFound}) {
    if (name != QuorvalinError::variant_name(kind)) {
      continue;
    }
    if (content != nullptr && !content->IsNull()) {
      return Result::failure("error variant " + quoted(name) + " must hold null");
    }
    switch (kind) {
      case Kind::Disconnected:
        return QuorvalinError::disconnected();
      case Kind::ExcludedCredentialMatched:
        return QuorvalinError::excluded_credential_matched();
      default:
        return QuorvalinError::credential_not_found();
    }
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

}  // namespace

ReadResult<IncomingMessage> read_incoming_message(std::string_view text) {
  using Result = ReadResult<IncomingMessage>;
  auto storage = std::make_unique<JsonPayload::Storage>();
  JsonDocument& document = storage->document;
  if (std::optional<std::string> error = parse_whole(text, *storage)) {
    return Result::failure(std::move(*error));
  }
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

}  // namespace autofill_provider

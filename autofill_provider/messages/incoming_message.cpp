#include "autofill_provider/messages/incoming_message.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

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

// No message nests deeper than a few levels. The parser recurses once per level, so a text that
// opens a million brackets (one frame can hold that many) would overflow the stack; the builder
// stops the parse at this depth instead. (The iterative parser has no such limit, but costs half
// again as much on every message.)
constexpr unsigned kMaxDepth = 128;

// Builds the document from the parser's events, refusing to open more than kMaxDepth levels and
// noting the first string or key outside a success payload that decodes to ill-formed UTF-8 (an
// escaped lone surrogate, which the parser lets through). Such a text is refused, but it is read
// to the end, so that a response it would otherwise be can still name the request it answers. The
// payload's strings are left to the payload reader, so that a bad one fails the waiting request
// through the payload's conversion.
class CheckingBuilder {
 public:
  using Ch = char;
  CheckingBuilder(JsonDocument& document, const rapidjson::MemoryStream& stream)
      : document_(document), stream_(stream) {}

  // Why the parse was stopped, when the builder stopped it.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // The first ill-formed string or key outside a success payload, when there was one.
  const std::optional<std::string>& ill_formed() const { return ill_formed_; }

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
    if (!in_payload()) {
      note_if_ill_formed({s, n});
    }
    return document_.String(s, n, copy);
  }
  bool Key(const Ch* s, rapidjson::SizeType n, bool copy) {
    const std::string_view key(s, n);
    if (depth_ == 1) {
      under_value_ = key == wire::kValue;
      value_is_object_ = false;
      under_ok_ = false;
    } else if (depth_ == 2 && under_value_ && value_is_object_) {
      under_ok_ = key == wire::kOk;
    }
    // A key at the second level belongs to the envelope: the payload's own keys lie deeper.
    if (depth_ <= 2 || !in_payload()) {
      note_if_ill_formed(key);
    }
    return document_.Key(s, n, copy);
  }
  bool StartObject() {
    if (depth_ == 1 && under_value_) {
      value_is_object_ = true;
    }
    return open() && document_.StartObject();
  }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return document_.EndObject(members);
  }
  bool StartArray() { return open() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return document_.EndArray(elements);
  }

 private:
  // Inside the value under "Ok" of the object under "value" of the root, or that value itself.
  bool in_payload() const { return depth_ >= 2 && under_value_ && value_is_object_ && under_ok_; }

  bool open() {
    if (++depth_ <= kMaxDepth) {
      return true;
    }
    return refuse("Nesting deeper than " + std::to_string(kMaxDepth) + " levels.");
  }

  void note_if_ill_formed(std::string_view text) {
    if (ill_formed_) {
      return;
    }
    switch (utf8_problem(text)) {
      case TextProblem::None:
        return;
      case TextProblem::LoneSurrogate:
        ill_formed_ = at_offset("Lone surrogate in string.");
        return;
      case TextProblem::InvalidEncoding:
        ill_formed_ = at_offset("Invalid encoding in string.");
        return;
    }
  }

  bool refuse(std::string_view reason) {
    refusal_ = at_offset(reason);
    return false;
  }

  // The offset is where the parser stands: just past the bracket, or the string's closing quote.
  std::string at_offset(std::string_view reason) const {
    return std::string(reason) + " (at offset " + std::to_string(stream_.Tell()) + ")";
  }

  JsonDocument& document_;
  const rapidjson::MemoryStream& stream_;
  std::optional<std::string> refusal_;
  std::optional<std::string> ill_formed_;
  unsigned depth_ = 0;
  bool under_value_ = false;      // the current key of the root is "value"
  bool value_is_object_ = false;  // ... and its value is an object
  bool under_ok_ = false;         // ... whose current key is "Ok"
};

// The parser refuses an escaped high surrogate without its low partner outright, but lets a lone
// low one through, so the two would end differently. Each lone high escape in a string of `text`
// is turned into a lone low one, which the builder or the payload reader then refuses like any
// other. Only a text the parser refused comes here.
std::string with_lone_high_surrogates_made_low(std::string_view text) {
  const auto hex_at = [&](std::size_t at, unsigned low, unsigned high) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
      return false;
    }
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        return false;
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value >= low && value <= high;
  };
  std::string out(text);
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '"') {
      in_string = !in_string;
    } else if (in_string && text[at] == '\\') {
      if (hex_at(at, 0xD800, 0xDBFF) && !hex_at(at + 6, 0xDC00, 0xDFFF)) {
        out.replace(at + 2, 4, "DFFF");
      }
      ++at;  // the escaped character does not end the string (nor can the digits after "\u")
    }
  }
  return out;
}

struct ParseOutcome {
  std::optional<std::string> error;       // why the text is not one JSON value
  std::optional<std::string> ill_formed;  // the first ill-formed string outside a payload
  bool lone_high_surrogate = false;       // the parser refused a high surrogate without its partner
};

// Parses the whole of `text` into the storage's document. The parser is told to stop after the
// root value so that the rest is checked here against the full length: the parser alone would
// take a NUL byte as the end of the text and accept whatever follows it.
ParseOutcome parse_once(std::string_view text, JsonPayload::Storage& storage) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> reader(
      &storage.stack_allocator);
  CheckingBuilder builder(storage.document, stream);
  rapidjson::ParseResult result;
  auto generate = [&](JsonDocument&) {  // the builder writes into that same document
    result = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, builder);
    return !result.IsError();
  };
  storage.document.Populate(generate);

  ParseOutcome outcome{std::nullopt, builder.ill_formed()};
  if (builder.refusal()) {
    outcome.error = builder.refusal();
    return outcome;
  }
  std::size_t offset = result.Offset();
  rapidjson::ParseErrorCode code = result.Code();
  if (code == rapidjson::kParseErrorNone) {
    offset = text.find_first_not_of(" \t\n\r", stream.Tell());
    if (offset == std::string_view::npos) {
      return outcome;
    }
    code = rapidjson::kParseErrorDocumentRootNotSingular;
  }
  outcome.error = std::string(rapidjson::GetParseError_En(code)) + " (at offset " +
                  std::to_string(offset) + ")";
  outcome.lone_high_surrogate = code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
  return outcome;
}

// As parse_once, with a lone high surrogate refused like a lone low one (see above). `storage`
// is replaced when the text has to be parsed a second time.
ParseOutcome parse_whole(std::string_view text, std::unique_ptr<JsonPayload::Storage>& storage) {
  ParseOutcome outcome = parse_once(text, *storage);
  if (outcome.lone_high_surrogate) {
    storage = std::make_unique<JsonPayload::Storage>();
    outcome = parse_once(with_lone_high_surrogates_made_low(text), *storage);
  }
  return outcome;
}

// The member `name` of `object` when it occurs exactly once, else the reason it does not.
struct UniqueMember {
  JsonValue* value = nullptr;
  std::optional<std::string> problem;
};

UniqueMember find_unique(JsonValue& object, std::string_view name, bool required) {
  namespace json = desktop_core::json;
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
  const ParseOutcome parsed = parse_whole(text, storage);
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

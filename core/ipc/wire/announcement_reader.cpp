#include "core/ipc/wire/announcement_reader.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/ipc/wire/utf8.hpp"

namespace desktop_core::ipc {
namespace {

constexpr std::array kKinds = {ClientType::Kind::Cli, ClientType::Kind::Chrome,
                               ClientType::Kind::Firefox, ClientType::Kind::Autofill,
                               ClientType::Kind::Unknown};

AnnouncementRead refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

// Iterative parsing keeps deeply nested input off the call stack; encoding validation keeps
// ill-formed UTF-8 out of the strings we copy. No full-precision numbers: the announcement has
// none worth reading, and RapidJSON's full-precision path reads out of bounds on long decimals.
constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

// Hands the parser's events on to the document, refusing a string or member name that came out
// as ill-formed UTF-8. The encoding check sees only the input bytes; an escape of a lone low
// surrogate (\uDC00 to \uDFFF) passes it and decodes to the bytes of a surrogate, which are no
// text. (A lone high surrogate the parser refuses itself.)
class TextCheckingHandler {
 public:
  explicit TextCheckingHandler(rapidjson::Document& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool value) { return document_.Bool(value); }
  bool Int(int value) { return document_.Int(value); }
  bool Uint(unsigned value) { return document_.Uint(value); }
  bool Int64(std::int64_t value) { return document_.Int64(value); }
  bool Uint64(std::uint64_t value) { return document_.Uint64(value); }
  bool Double(double value) { return document_.Double(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return is_text(text, length) && document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return is_text(text, length) && document_.Key(text, length, copy);
  }
  bool StartObject() { return document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
  bool StartArray() { return document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

  // Whether the parse stopped at a string that is no text.
  bool refused_text() const { return refused_text_; }

 private:
  bool is_text(const char* text, rapidjson::SizeType length) {
    refused_text_ = !is_valid_utf8({text, length});
    return !refused_text_;
  }

  rapidjson::Document& document_;
  bool refused_text_ = false;
};

// The one member called `name`; nullptr if absent. Sets `duplicate` if it occurs more than once.
const rapidjson::Value* unique_member(const rapidjson::Value& object, std::string_view name,
                                      bool& duplicate) {
  const rapidjson::Value* found = nullptr;
  for (const auto& member : object.GetObject()) {
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()) == name) {
      if (found != nullptr) {
        duplicate = true;
      }
      found = &member.value;
    }
  }
  return found;
}

// Parses `text` into `document`; the refusal's text when it is no JSON or holds a string that is
// no text.
std::optional<std::string> parse_json(std::string_view text, rapidjson::Document& document) {
  rapidjson::MemoryStream memory(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
  rapidjson::Reader reader;
  bool refused_text = false;
  auto generate = [&](rapidjson::Document& target) {
    TextCheckingHandler handler(target);
    const bool parsed = !reader.Parse<kParseFlags>(input, handler).IsError();
    refused_text = handler.refused_text();
    return parsed;
  };
  document.Populate(generate);
  if (!reader.HasParseError()) {
    return std::nullopt;
  }
  if (refused_text) {
    return fmt::format("invalid JSON at offset {}: a \\u escape names a lone surrogate",
                       reader.GetErrorOffset());
  }
  return fmt::format("invalid JSON at offset {}: {}", reader.GetErrorOffset(),
                     rapidjson::GetParseError_En(reader.GetParseErrorCode()));
}

std::optional<ClientType::Kind> kind_named(std::string_view name) {
  for (ClientType::Kind kind : kKinds) {
    if (client_type_name(kind) == name) {
      return kind;
    }
  }
  return std::nullopt;
}

std::string_view as_view(const rapidjson::Value& string) {
  return {string.GetString(), string.GetStringLength()};
}

}  // namespace

AnnouncementRead read_announcement(std::string_view text) {
  // The parser takes a NUL byte for the end of its input, so whatever followed it would go unseen.
  // JSON has no place for a raw NUL anywhere.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return refuse(fmt::format("invalid JSON at offset {}: unexpected NUL byte", nul));
  }
  rapidjson::Document document;
  if (auto error = parse_json(text, document)) {
    return refuse(std::move(*error));
  }
  if (!document.IsObject()) {
    return refuse("announcement is not a JSON object");
  }
  bool duplicate = false;
  const rapidjson::Value* type = unique_member(document, "clientType", duplicate);
  if (duplicate) {
    return refuse("member \"clientType\" given more than once");
  }
  if (type == nullptr) {
    return refuse("missing member \"clientType\"");
  }
  if (!type->IsString()) {
    return refuse("member \"clientType\" is not a string");
  }
  const std::optional<ClientType::Kind> kind = kind_named(as_view(*type));
  if (!kind) {
    return refuse(fmt::format(
        "unknown client type \"{}\", expected one of cli, chrome, firefox, autofill, unknown",
        as_view(*type)));
  }
  switch (*kind) {
    case ClientType::Kind::Cli:
      return {ClientAnnouncement{ClientType::cli()}, {}};
    case ClientType::Kind::Autofill:
      return {ClientAnnouncement{ClientType::autofill()}, {}};
    case ClientType::Kind::Unknown:
      return {ClientAnnouncement{ClientType::unknown()}, {}};
    case ClientType::Kind::Chrome:
    case ClientType::Kind::Firefox:
      break;
  }
  const rapidjson::Value* id = unique_member(document, "extensionId", duplicate);
  if (duplicate) {
    return refuse("member \"extensionId\" given more than once");
  }
  if (id == nullptr) {
    return refuse("missing member \"extensionId\"");
  }
  if (!id->IsString()) {
    return refuse("member \"extensionId\" is not a string");
  }
  std::string extension_id(as_view(*id));
  ClientType client_type = *kind == ClientType::Kind::Chrome
                               ? ClientType::chrome(std::move(extension_id))
                               : ClientType::firefox(std::move(extension_id));
  return {ClientAnnouncement{std::move(client_type)}, {}};
}

}  // namespace desktop_core::ipc

#include "core/ipc/wire/announcement_reader.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "core/json/reader.hpp"

namespace desktop_core::ipc {
namespace {

constexpr std::array kKinds = {ClientType::Kind::Cli, ClientType::Kind::Chrome,
                               ClientType::Kind::Firefox, ClientType::Kind::Autofill,
                               ClientType::Kind::Unknown};

AnnouncementRead refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

namespace json = desktop_core::json;

// The strict reader, iterative, so deeply nested input stays off the call stack, with every
// string checked for text (an escape of a lone surrogate decodes to none). Duplicates are judged
// by the members read, since other members are ignored.
constexpr json::Rules kRules{json::Duplicates::LastWins, json::kNoDepthLimit, json::Texts::Refuse};

// The one member called `name`; nullptr if absent. Sets `duplicate` if it occurs more than once.
const rapidjson::Value* unique_member(const rapidjson::Value& object, std::string_view name,
                                      bool& duplicate) {
  const auto found = json::find_member(object, name, json::Duplicates::Refuse);
  duplicate = found.duplicate;
  return found.value;
}

// Parses `text` into `document`; the refusal's text when it is no JSON or holds a string that is
// no text.
std::optional<std::string> parse_json(std::string_view text, rapidjson::Document& document) {
  const auto error = json::read(text, document, kRules);
  if (!error) {
    return std::nullopt;
  }
  return fmt::format("invalid JSON at offset {}: {}", error->offset, error->detail);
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

#include "core/ipc/announcement_reader.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace desktop_core::ipc {
namespace {

constexpr std::array kKinds = {Client::Kind::Cli, Client::Kind::Chrome, Client::Kind::Firefox,
                               Client::Kind::Autofill, Client::Kind::Unknown};

AnnouncementRead refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

// Iterative parsing keeps deeply nested input off the call stack; encoding validation keeps
// ill-formed UTF-8 out of the strings we copy. No full-precision numbers: the announcement has
// none worth reading, and RapidJSON's full-precision path reads out of bounds on long decimals.
constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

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

std::optional<Client::Kind> kind_named(std::string_view name) {
  for (Client::Kind kind : kKinds) {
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
  document.Parse<kParseFlags>(text.data(), text.size());
  if (document.HasParseError()) {
    return refuse(fmt::format("invalid JSON at offset {}: {}", document.GetErrorOffset(),
                              rapidjson::GetParseError_En(document.GetParseError())));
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
  const std::optional<Client::Kind> kind = kind_named(as_view(*type));
  if (!kind) {
    return refuse(fmt::format(
        "unknown client type \"{}\", expected one of cli, chrome, firefox, autofill, unknown",
        as_view(*type)));
  }
  switch (*kind) {
    case Client::Kind::Cli:
      return {ClientAnnouncement{Client::cli()}, {}};
    case Client::Kind::Autofill:
      return {ClientAnnouncement{Client::autofill()}, {}};
    case Client::Kind::Unknown:
      return {ClientAnnouncement{Client::unknown()}, {}};
    case Client::Kind::Chrome:
    case Client::Kind::Firefox:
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
  Client client = *kind == Client::Kind::Chrome ? Client::chrome(std::move(extension_id))
                                                : Client::firefox(std::move(extension_id));
  return {ClientAnnouncement{std::move(client)}, {}};
}

}  // namespace desktop_core::ipc

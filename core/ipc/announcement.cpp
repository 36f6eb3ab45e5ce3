/*
 * Serializes a client announcement as a compact JSON object, such as {"clientType":"cli"}, adding
 * the extension id only for clients that have one.
 */
#include "core/ipc/announcement.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace desktop_core::ipc {
namespace {

void write_string(rapidjson::Writer<rapidjson::StringBuffer>& writer, std::string_view text) {
  // Passing the length means the view need not be NUL-terminated.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

// read_announcement matches incoming names against these same strings, so changing one changes
// what is both written and accepted.
std::string_view client_type_name(Client::Kind kind) {
  switch (kind) {
    case Client::Kind::Cli:
      return "cli";
    case Client::Kind::Chrome:
      return "chrome";
    case Client::Kind::Firefox:
      return "firefox";
    case Client::Kind::Autofill:
      return "autofill";
    case Client::Kind::Unknown:
      return "unknown";
  }
  return "unknown";
}

std::string ClientAnnouncement::to_json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  write_string(writer, "clientType");
  write_string(writer, client_type_name(client.kind()));
  if (client.has_extension_id()) {
    write_string(writer, "extensionId");
    write_string(writer, client.extension_id());
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace desktop_core::ipc

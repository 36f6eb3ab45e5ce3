#pragma once
// The client announcement: the first frame a client writes on a new connection, saying which kind
// of client it is. Written as compact JSON with the tag key "clientType" and, for the browser
// kinds, the data key "extensionId", in that order:
//   {"clientType":"autofill"}   {"clientType":"chrome","extensionId":"abc"}

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop_core::ipc {

// The announced client type: the "clientType" tag, with the browser extension's id that the
// browser kinds carry.
class ClientType {
 public:
  enum class Kind : std::uint8_t { Cli, Chrome, Firefox, Autofill, Unknown };

  static ClientType cli() { return ClientType(Kind::Cli, {}); }
  static ClientType chrome(std::string extension_id) {
    return {Kind::Chrome, std::move(extension_id)};
  }
  static ClientType firefox(std::string extension_id) {
    return {Kind::Firefox, std::move(extension_id)};
  }
  static ClientType autofill() { return ClientType(Kind::Autofill, {}); }
  static ClientType unknown() { return ClientType(Kind::Unknown, {}); }

  Kind kind() const { return kind_; }
  // The browser extension's id for Chrome and Firefox; empty for the other kinds.
  const std::string& extension_id() const { return extension_id_; }
  bool has_extension_id() const { return kind_ == Kind::Chrome || kind_ == Kind::Firefox; }

  bool operator==(const ClientType&) const = default;

 private:
  ClientType(Kind kind, std::string extension_id)
      : kind_(kind), extension_id_(std::move(extension_id)) {}

  Kind kind_;
  std::string extension_id_;
};

// The "clientType" value of a kind: "cli", "chrome", "firefox", "autofill" or "unknown".
std::string_view client_type_name(ClientType::Kind kind);

struct ClientAnnouncement {
  ClientType client_type;

  // The announcement text: compact JSON, keys in the order above, the extension id with standard
  // JSON string escaping (non-ASCII text is written as UTF-8, unescaped).
  std::string to_json() const;

  bool operator==(const ClientAnnouncement&) const = default;
};

}  // namespace desktop_core::ipc

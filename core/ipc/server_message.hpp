#pragma once
// The events the IPC server hands to its consumer.

#include <cstdint>
#include <optional>
#include <string>

namespace desktop_core::ipc::server {

enum class MessageKind : std::uint8_t { Connected, Disconnected, Message };

struct Message {
  std::uint32_t client_id = 0;
  MessageKind kind = MessageKind::Message;
  // Connected: the announcement text exactly as received. Message: the text of one frame.
  // Disconnected: absent.
  std::optional<std::string> message;

  bool operator==(const Message&) const = default;
};

// The log target of every server event.
inline constexpr const char* kLogTarget = "desktop_core::ipc::server";

}  // namespace desktop_core::ipc::server

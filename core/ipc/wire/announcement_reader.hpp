#pragma once
// The server's reading of a client's first frame.
//
// An announcement is a JSON object, optionally surrounded by whitespace and followed by nothing
// else, whose member "clientType" is one of "cli", "chrome", "firefox", "autofill", "unknown".
// "chrome" and "firefox" also need a string member "extensionId". Members may come in any order
// and other members are ignored. A "clientType" or "extensionId" member given twice is refused,
// since the announcement would not say which of the two values it means.
//
// Pure function of its input: no I/O, thread-safe, safe on any bytes (the frame is checked for
// UTF-8 before it gets here, but the reader does not rely on that).

#include <optional>
#include <string>
#include <string_view>

#include "core/ipc/wire/announcement.hpp"

namespace desktop_core::ipc {

struct AnnouncementRead {
  std::optional<ClientAnnouncement> announcement;
  std::string error;  // why the text is no announcement; empty when `announcement` holds one
};

AnnouncementRead read_announcement(std::string_view text);

}  // namespace desktop_core::ipc

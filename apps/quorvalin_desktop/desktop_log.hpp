#pragma once
// The desktop application's OS log: subsystem "com.quorvalin.desktop", category "desktop". Its own
// lines and the IPC library's events (through the event pipeline) go there. Nothing written here
// may carry a private key.

#include <string_view>

#include "platform/os_log/os_log.hpp"

namespace quorvalin_desktop {

inline constexpr std::string_view kLogSubsystem = "com.quorvalin.desktop";
inline constexpr std::string_view kLogCategory = "desktop";

// One line at the default level, or at the error level. Thread-safe.
void log_line(std::string_view line);
void log_error(std::string_view line);

// Sends the events of the core libraries (the IPC server's among them) to this OS log, INFO and
// above plus the QV_LOG directives. Once per process; later calls do nothing. Thread-safe.
void install_event_logging();

}  // namespace quorvalin_desktop

#pragma once
// The controller's messages: the OS log handle "credential-provider" of the extension's subsystem,
// and every text prefixed with "[autofill-extension] ". A text can carry what a web page chose (a
// user name of megabytes), so a long one is cut as the core cuts its lines: its first kilobyte,
// at a character boundary, and its full length. Thread-safe.

#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/os_log/os_log.hpp"

namespace autofill_extension {

inline constexpr std::string_view kExtensionLogSubsystem =
    "com.quorvalin.desktop.autofill-extension";
inline constexpr std::string_view kControllerLogCategory = "credential-provider";

// The most of a text a line carries, in bytes, as in the core's lines.
inline constexpr std::size_t kLoggedTextLimit = 1024;

// The controller's logger; the same handle on every call.
platform::os_log_t controllerLogger();

// Writes "[autofill-extension] " followed by `text`, at the default level or the error level. A
// text over kLoggedTextLimit bytes is cut there (clip_utf8) and followed by "  length=N", its
// full length in bytes.
void logMessage(platform::os_log_t logger, platform::OsLogType type, std::string_view text);

template <class... Args>
void logDefault(platform::os_log_t logger, fmt::format_string<Args...> format, Args&&... args) {
  logMessage(logger, platform::OsLogType::Default,
             fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void logError(platform::os_log_t logger, fmt::format_string<Args...> format, Args&&... args) {
  logMessage(logger, platform::OsLogType::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace autofill_extension

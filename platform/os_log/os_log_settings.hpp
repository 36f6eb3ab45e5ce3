#pragma once
// The OS log's settings, read from the environment once per process:
//
//   QV_OS_LOG        where entries go: "journal", "stderr" or "off". Unset (or any other value):
//                    the journal when it is reachable, nowhere otherwise, so that lines stay out
//                    of the terminal unless a person asks for them with "stderr".
//   QV_OS_LOG_LEVEL  the most verbose enabled type: "debug" (everything), "info", or "default"
//                    (the platform's default: debug and info disabled). Other values: "default".

#include <string_view>

#include "platform/export.hpp"
#include "platform/os_log/os_log.hpp"

namespace platform {

inline constexpr char kOsLogDestinationVariable[] = "QV_OS_LOG";
inline constexpr char kOsLogLevelVariable[] = "QV_OS_LOG_LEVEL";

enum class OsLogDestination : unsigned char { Journal, Stderr, Off };

struct OsLogSettings {
  OsLogDestination destination = OsLogDestination::Off;
  OsLogType enabled_from = OsLogType::Default;
  bool operator==(const OsLogSettings&) const = default;
};

// The settings for the two variables' values (nullptr when unset). Pure.
PLATFORM_EXPORT OsLogSettings os_log_settings(const char* destination, const char* level,
                                              bool journal_is_reachable);

// The settings of this process's environment.
PLATFORM_EXPORT OsLogSettings os_log_settings_from_environment();

}  // namespace platform

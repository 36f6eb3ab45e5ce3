/*
 * Turns two environment strings into a destination and a threshold. One function reads the
 * environment and probes the journal when needed; the other decides from plain values alone, which
 * lets a test pass in combinations directly.
 */
#include "platform/os_log/os_log_settings.hpp"

#include <cstdlib>

#include "platform/os_log/os_log_backend.hpp"

namespace platform {
namespace {

bool equals(const char* value, std::string_view expected) {
  return value != nullptr && std::string_view(value) == expected;
}

}  // namespace

OsLogSettings os_log_settings(const char* destination, const char* level,
                              bool journal_is_reachable) {
  OsLogSettings settings;
  if (equals(destination, "journal")) {
    settings.destination = OsLogDestination::Journal;
  } else if (equals(destination, "stderr")) {
    settings.destination = OsLogDestination::Stderr;
  } else if (equals(destination, "off")) {
    settings.destination = OsLogDestination::Off;
  } else {
    settings.destination = journal_is_reachable ? OsLogDestination::Journal : OsLogDestination::Off;
  }
  // Matching is exact and case-sensitive: "DEBUG", "default" and an unset level all leave the
  // initial Default in place.
  if (equals(level, "debug")) {
    settings.enabled_from = OsLogType::Debug;
  } else if (equals(level, "info")) {
    settings.enabled_from = OsLogType::Info;
  }
  return settings;
}

OsLogSettings os_log_settings_from_environment() {
  const char* destination = std::getenv(kOsLogDestinationVariable);
  // Probing the socket costs a system call; only the default choice needs it.
  const bool explicit_choice =
      equals(destination, "journal") || equals(destination, "stderr") || equals(destination, "off");
  // After an explicit choice this passes false without probing, and the branch taken for that
  // choice does not read it.
  return os_log_settings(destination, std::getenv(kOsLogLevelVariable),
                         !explicit_choice && journal_reachable());
}

}  // namespace platform

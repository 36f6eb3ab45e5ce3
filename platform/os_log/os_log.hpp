#pragma once
// The OS log: the platform's unified log, as the stand-in offers it on Linux.
//
// Lines are written under a subsystem and a category with one of five types. Debug and info are
// disabled unless a setting enables them; default, error and fault are always enabled. Where the
// lines go (the systemd journal, standard error, nowhere) is a setting of the platform, read from
// the environment when the process first uses the OS log (see os_log_settings.hpp).
//
// There is one OS log per process. Handles are owned by it and stay valid until the process ends;
// every function here is thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.hpp"

namespace platform {

// Ordered from the most to the least verbose.
enum class OsLogType : std::uint8_t { Debug = 0, Info = 1, Default = 2, Error = 3, Fault = 4 };

// "debug", "info", "default", "error", "fault".
PLATFORM_EXPORT std::string_view os_log_type_name(OsLogType type);

// A subsystem and a category. Created only by os_log_create; never released.
struct OsLogHandle {
  std::string subsystem;
  std::string category;
};
using os_log_t = const OsLogHandle*;

// The handle for `subsystem` and `category`; the same pair always yields the same handle.
PLATFORM_EXPORT os_log_t os_log_create(std::string_view subsystem, std::string_view category);

// Whether lines of `type` are kept at all. Callers check this before building a line.
PLATFORM_EXPORT bool os_log_type_enabled(os_log_t log, OsLogType type);

// Writes `line` as one entry of `type`, entirely public (the platform's "%{public}s" form: the
// text is never redacted and never interpreted as a format). Dropped when the type is disabled.
// REQUIRES: `log` came from os_log_create.
PLATFORM_EXPORT void os_log_with_type(os_log_t log, OsLogType type, std::string_view line);

}  // namespace platform

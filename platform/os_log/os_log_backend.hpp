#pragma once
// Where the OS log's entries go. The process-wide OS log hands every enabled entry to one
// backend; os_log_settings.hpp says which one a process starts with.

#include <memory>
#include <string_view>

#include "platform/export.hpp"
#include "platform/os_log/os_log.hpp"

namespace platform {

// One entry as the backend receives it. The views are valid only during `write`.
struct OsLogEntry {
  std::string_view subsystem;
  std::string_view category;
  OsLogType type = OsLogType::Default;
  std::string_view line;
};

// Receives entries synchronously on the writing thread. `write` must be thread-safe and must not
// throw; a backend that cannot deliver an entry drops it.
class PLATFORM_EXPORT OsLogBackend {
 public:
  virtual ~OsLogBackend();
  virtual void write(const OsLogEntry& entry) = 0;
};

// The systemd journal: MESSAGE, PRIORITY (debug 7, info 6, default 5, error 3, fault 2),
// SYSLOG_IDENTIFIER (the subsystem), OS_LOG_SUBSYSTEM, OS_LOG_CATEGORY and OS_LOG_TYPE.
PLATFORM_EXPORT std::shared_ptr<OsLogBackend> make_journal_backend();

// Standard error, one write per entry: "<subsystem> <category> <type>: <line>\n".
PLATFORM_EXPORT std::shared_ptr<OsLogBackend> make_stderr_backend();

// The journal priority of a type (syslog levels).
PLATFORM_EXPORT int journal_priority(OsLogType type);

// Whether a journal daemon is listening on this machine's journal socket.
PLATFORM_EXPORT bool journal_reachable();

// Replaces the process-wide OS log's backend (nullptr: entries go nowhere) and returns the
// previous one. A write in progress on another thread finishes with the backend it started with.
PLATFORM_EXPORT std::shared_ptr<OsLogBackend> os_log_replace_backend(
    std::shared_ptr<OsLogBackend> backend);

// Replaces the most verbose enabled type (every less verbose type is enabled too) and returns the
// previous one. Default, error and fault can never be disabled: a value above Default is taken
// as Default.
PLATFORM_EXPORT OsLogType os_log_replace_enabled_from(OsLogType most_verbose);

}  // namespace platform

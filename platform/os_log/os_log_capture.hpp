#pragma once
// An in-memory OS log backend for tests, and a scope that routes the process-wide OS log into it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.hpp"
#include "platform/mutex.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace platform {

// An entry as the capture keeps it.
struct OsLogRecord {
  std::string subsystem;
  std::string category;
  OsLogType type = OsLogType::Default;
  std::string line;
  bool operator==(const OsLogRecord&) const = default;
};

// Keeps every entry it receives. Thread-safe.
class PLATFORM_EXPORT OsLogCapture : public OsLogBackend {
 public:
  void write(const OsLogEntry& entry) override;

  std::vector<OsLogRecord> records() const;

  // Waits until some entry's line equals `line`; returns it, or nullopt after `limit`.
  std::optional<OsLogRecord> wait_for_line(
      std::string_view line, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable platform::Mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<OsLogRecord> records_ GUARDED_BY(mutex_);
};

// While alive, the process-wide OS log writes into `capture()` with the given types enabled; the
// previous backend and setting come back at the end of the scope. Scopes must nest.
class PLATFORM_EXPORT ScopedOsLogCapture {
 public:
  explicit ScopedOsLogCapture(OsLogType enabled_from = OsLogType::Debug);
  ~ScopedOsLogCapture();
  ScopedOsLogCapture(const ScopedOsLogCapture&) = delete;
  ScopedOsLogCapture& operator=(const ScopedOsLogCapture&) = delete;

  const OsLogCapture& capture() const { return *capture_; }
  std::vector<OsLogRecord> records() const { return capture_->records(); }

 private:
  std::shared_ptr<OsLogCapture> capture_;
  std::shared_ptr<OsLogBackend> previous_backend_;
  OsLogType previous_enabled_from_;
};

}  // namespace platform

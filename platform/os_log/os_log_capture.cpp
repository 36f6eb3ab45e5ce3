/*
 * Stores copies of log entries in memory and lets a test wait for one. One mutex covers the
 * records, and each write wakes the waiters to search them again. ScopedOsLogCapture swaps a
 * capture and a level into the process-wide log and puts the previous ones back when destroyed.
 */
#include "platform/os_log/os_log_capture.hpp"

#include "platform/mutex.hpp"

namespace platform {

void OsLogCapture::write(const OsLogEntry& entry) {
  platform::MutexLock lock(mutex_);
  records_.push_back(OsLogRecord{std::string(entry.subsystem), std::string(entry.category),
                                 entry.type, std::string(entry.line)});
  changed_.notify_all();
}

std::vector<OsLogRecord> OsLogCapture::records() const {
  platform::MutexLock lock(mutex_);
  return records_;
}

std::optional<OsLogRecord> OsLogCapture::wait_for_line(std::string_view line,
                                                       std::chrono::milliseconds limit) const {
  platform::UniqueLock lock(mutex_);
  std::optional<OsLogRecord> found;
  // The predicate runs before the first wait, so a line already recorded returns at once; a
  // timeout leaves found empty.
  changed_.wait_for(lock.native(), limit, [&] {
    mutex_.assert_held();
    for (const OsLogRecord& record : records_) {
      if (record.line == line) {
        found = record;
        return true;
      }
    }
    return false;
  });
  return found;
}

ScopedOsLogCapture::ScopedOsLogCapture(OsLogType enabled_from)
    : capture_(std::make_shared<OsLogCapture>()),
      previous_backend_(os_log_replace_backend(capture_)),
      previous_enabled_from_(os_log_replace_enabled_from(enabled_from)) {}

ScopedOsLogCapture::~ScopedOsLogCapture() {
  os_log_replace_enabled_from(previous_enabled_from_);
  os_log_replace_backend(std::move(previous_backend_));
}

}  // namespace platform

/*
 * Keeps the process's single log: the handles for subsystem and category pairs, the most verbose
 * type let through, and the backend that receives entries. The public functions, apart from the
 * one that names types, forward to one ProcessOsLog, built from the environment on the first call
 * that needs it. A line passes the type check first, without a lock, and then reaches the backend
 * under a shared lock. Handles have their own mutex, so creating one does not wait for a write.
 */
#include "platform/os_log/os_log.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "platform/mutex.hpp"
#include "platform/os_log/os_log_backend.hpp"
#include "platform/os_log/os_log_settings.hpp"

namespace platform {
namespace {

std::shared_ptr<OsLogBackend> backend_for(OsLogDestination destination) {
  switch (destination) {
    case OsLogDestination::Journal:
      return make_journal_backend();
    case OsLogDestination::Stderr:
      return make_stderr_backend();
    case OsLogDestination::Off:
      break;
  }
  return nullptr;
}

// Keeps Default, Error and Fault enabled whatever is asked for: Error (3) becomes Default (2),
// while Info (1) stays as it is.
OsLogType clamp_enabled_from(OsLogType type) {
  return type > OsLogType::Default ? OsLogType::Default : type;
}

// The one OS log of the process.
class ProcessOsLog {
 public:
  explicit ProcessOsLog(const OsLogSettings& settings)
      : backend_(backend_for(settings.destination)),
        enabled_from_(clamp_enabled_from(settings.enabled_from)) {}

  os_log_t create(std::string_view subsystem, std::string_view category) {
    platform::MutexLock lock(handles_mutex_);
    // Search and insertion share one lock, so two threads asking for the same new pair get one
    // handle.
    for (const auto& handle : handles_) {
      if (handle->subsystem == subsystem && handle->category == category) {
        return handle.get();
      }
    }
    // Each handle has its own allocation, so pointers already given out survive the vector's
    // growth.
    handles_.push_back(
        std::make_unique<OsLogHandle>(OsLogHandle{std::string(subsystem), std::string(category)}));
    return handles_.back().get();
  }

  bool enabled(OsLogType type) const {
    // Relaxed is enough because the level publishes no other data.
    return type >= enabled_from_.load(std::memory_order_relaxed);
  }

  void write(os_log_t log, OsLogType type, std::string_view line) const {
    if (!enabled(type)) {
      return;
    }
    // Shared: writers on many threads proceed together; only a backend swap waits for them.
    platform::ReaderLock lock(backend_mutex_);
    if (backend_ != nullptr) {
      // The shared lock is held during this call, so a backend must not replace the backend from
      // inside write.
      backend_->write(OsLogEntry{log->subsystem, log->category, type, line});
    }
  }

  std::shared_ptr<OsLogBackend> replace_backend(std::shared_ptr<OsLogBackend> backend) {
    platform::WriterLock lock(backend_mutex_);
    // The old backend leaves through the parameter, so if this was its last reference it is
    // destroyed by the caller, after the unlock.
    backend_.swap(backend);
    return backend;
  }

  OsLogType replace_enabled_from(OsLogType type) {
    return enabled_from_.exchange(clamp_enabled_from(type), std::memory_order_relaxed);
  }

 private:
  platform::Mutex handles_mutex_;
  std::vector<std::unique_ptr<OsLogHandle>> handles_ GUARDED_BY(handles_mutex_);
  mutable platform::SharedMutex backend_mutex_;
  std::shared_ptr<OsLogBackend> backend_ GUARDED_BY(backend_mutex_);
  std::atomic<OsLogType> enabled_from_;
};

ProcessOsLog& process_os_log() {
  // Never destroyed: threads may still write while the process exits, and handles must outlive
  // every holder.
  alignas(ProcessOsLog) static unsigned char storage[sizeof(ProcessOsLog)];
  static ProcessOsLog* const instance =
      ::new (static_cast<void*>(storage)) ProcessOsLog(os_log_settings_from_environment());
  return *instance;
}

}  // namespace

OsLogBackend::~OsLogBackend() = default;

std::string_view os_log_type_name(OsLogType type) {
  switch (type) {
    case OsLogType::Debug:
      return "debug";
    case OsLogType::Info:
      return "info";
    case OsLogType::Default:
      return "default";
    case OsLogType::Error:
      return "error";
    case OsLogType::Fault:
      return "fault";
  }
  // Reached only by a value outside the enumerators.
  return "default";
}

os_log_t os_log_create(std::string_view subsystem, std::string_view category) {
  return process_os_log().create(subsystem, category);
}

bool os_log_type_enabled(os_log_t, OsLogType type) {
  return process_os_log().enabled(type);
}

void os_log_with_type(os_log_t log, OsLogType type, std::string_view line) {
  process_os_log().write(log, type, line);
}

std::shared_ptr<OsLogBackend> os_log_replace_backend(std::shared_ptr<OsLogBackend> backend) {
  return process_os_log().replace_backend(std::move(backend));
}

OsLogType os_log_replace_enabled_from(OsLogType most_verbose) {
  return process_os_log().replace_enabled_from(most_verbose);
}

}  // namespace platform

// The standard-error backend, for a person who wants to watch the lines.
#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/mutex.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace platform {
namespace {

class StderrBackend : public OsLogBackend {
 public:
  void write(const OsLogEntry& entry) override {
    const std::string_view type = os_log_type_name(entry.type);
    std::string text;
    text.reserve(entry.subsystem.size() + entry.category.size() + type.size() + entry.line.size() +
                 5);
    text.append(entry.subsystem).append(" ").append(entry.category).append(" ");
    text.append(type).append(": ").append(entry.line).append("\n");
    // One write per entry (looping only on a short write), serialised so that the lines of
    // concurrent writers never interleave.
    platform::MutexLock lock(mutex_);
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        return;  // nowhere to write: the entry is dropped
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  platform::Mutex mutex_;
};

}  // namespace

std::shared_ptr<OsLogBackend> make_stderr_backend() {
  return std::make_shared<StderrBackend>();
}

}  // namespace platform

#pragma once
// ProcessInfo: what the process knows of the system it runs on. On Linux the operating-system
// version is a setting of the host process (default 15.0.0), so that paths that differ between
// system versions can be run and tested.

#include <cstdint>
#include <mutex>

#include "platform/export.hpp"
#include "platform/mutex.hpp"

namespace platform {

struct OperatingSystemVersion {
  std::int64_t majorVersion = 0;
  std::int64_t minorVersion = 0;
  std::int64_t patchVersion = 0;
};

// Thread-safe.
class PLATFORM_EXPORT ProcessInfo {
 public:
  static ProcessInfo& processInfo();

  OperatingSystemVersion operatingSystemVersion() const;
  // Whether the system's version is `version` or later.
  bool isOperatingSystemAtLeastVersion(OperatingSystemVersion version) const;
  // Host setting: the version the process reports from now on.
  void setOperatingSystemVersion(OperatingSystemVersion version);

 private:
  ProcessInfo() = default;

  mutable platform::Mutex mutex_;
  OperatingSystemVersion version_ GUARDED_BY(mutex_){15, 0, 0};
};

}  // namespace platform

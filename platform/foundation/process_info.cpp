/*
 * Holds the process-wide operating-system version, read and replaced under a mutex, and compares
 * it with a minimum the caller needs.
 */
#include "platform/foundation/process_info.hpp"

#include <tuple>

#include "platform/mutex.hpp"

namespace platform {

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
  platform::MutexLock lock(mutex_);
  return version_;
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(OperatingSystemVersion version) const {
  const auto current = operatingSystemVersion();
  // Tuples compare major first, then minor, then patch: 15.0.0 passes against 14.6.1 because 15 >
  // 14 settles it.
  return std::tie(current.majorVersion, current.minorVersion, current.patchVersion) >=
         std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

void ProcessInfo::setOperatingSystemVersion(OperatingSystemVersion version) {
  platform::MutexLock lock(mutex_);
  version_ = version;
}

}  // namespace platform

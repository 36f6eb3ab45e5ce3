#pragma once
// UUID: random (version 4) UUIDs, made with libuuid.

#include <string>

#include "platform/export.hpp"

namespace platform {

class PLATFORM_EXPORT UUID {
 public:
  // A fresh random UUID.
  UUID();
  // The textual form: 36 characters, upper-case hexadecimal digits in groups of 8-4-4-4-12
  // joined by hyphens, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  std::string uuidString() const;

 private:
  unsigned char bytes_[16];
};

}  // namespace platform

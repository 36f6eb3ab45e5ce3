#include "platform/export.hpp"

namespace platform {

// The stand-in's version, for diagnostics.
PLATFORM_EXPORT const char* version() {
  return "quorvalin-platform 1";
}

}  // namespace platform

#include "platform/foundation/uuid.hpp"

#include <uuid.h>

namespace platform {

UUID::UUID() {
  // Random, never time-based: request identifiers must not reveal the host or the time.
  uuid_generate_random(bytes_);
}

std::string UUID::uuidString() const {
  char text[37];
  uuid_unparse_upper(bytes_, text);
  return std::string(text, 36);
}

}  // namespace platform

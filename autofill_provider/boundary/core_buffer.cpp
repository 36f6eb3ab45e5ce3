#include "autofill_provider/boundary/core_buffer.hpp"

#include <algorithm>
#include <memory>

namespace autofill_provider::boundary {

// Buffers are plain `new[]` arrays: inside the core library the global allocation functions are
// the wiping ones, so `delete[]` below zero-fills the bytes before the system gets them back.
CoreBuffer make_buffer(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return CoreBuffer{0, 0, nullptr};
  }
  auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), storage.get());
  return CoreBuffer{bytes.size(), bytes.size(), storage.release()};
}

CoreBuffer make_text_buffer(std::string_view text) {
  return make_buffer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void release_buffer(CoreBuffer buffer) {
  // Takes back ownership that make_buffer handed across the boundary.
  std::unique_ptr<std::uint8_t[]> storage(buffer.data);
}

}  // namespace autofill_provider::boundary

#pragma once
// The core's side of CoreBuffer: making buffers the front end may hold, and taking them back.
// Buffer memory is allocated and released by the core's allocator, so every release is wiped.

#include <cstdint>
#include <span>
#include <string_view>

#include "autofill_interface/autofill_provider.h"

namespace autofill_provider::boundary {

// A new buffer holding a copy of `bytes`; the receiver must hand it back to `release_buffer`.
CoreBuffer make_buffer(std::span<const std::uint8_t> bytes);
CoreBuffer make_text_buffer(std::string_view text);

// Releases a buffer made by `make_buffer` (or an all-zero buffer, which holds nothing).
void release_buffer(CoreBuffer buffer);

// The bytes a buffer holds; valid until the buffer is released.
inline std::span<const std::uint8_t> buffer_bytes(const CoreBuffer& buffer) {
  return {buffer.data, static_cast<std::size_t>(buffer.length)};
}

// Owns one buffer and releases it on destruction.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(CoreBuffer buffer) : buffer_(buffer) {}
  ~OwnedBuffer() { release_buffer(buffer_); }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;

  std::span<const std::uint8_t> bytes() const { return buffer_bytes(buffer_); }

  // Releases the buffer now; the owner then holds nothing.
  void reset() {
    release_buffer(buffer_);
    buffer_ = CoreBuffer{};
  }

 private:
  CoreBuffer buffer_;
};

}  // namespace autofill_provider::boundary

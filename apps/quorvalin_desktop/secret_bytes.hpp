#pragma once
// Bytes that hold key material: wiped when released, never copied by accident.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <string.h>

namespace quorvalin_desktop {

using Bytes = std::vector<std::uint8_t>;

// Owns a buffer of secret bytes and zero-fills it (explicit_bzero, which the optimiser keeps)
// before it is released or replaced. Move-only; a moved-from value is empty.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::exchange(other.bytes_, {});
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe(); }

  std::span<const std::uint8_t> view() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Shrinks to `size` bytes, wiping the tail first. REQUIRES: size <= this->size().
  void truncate(std::size_t size) {
    ::explicit_bzero(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
  }

 private:
  void wipe() {
    // The null check is for g++'s -Wnonnull, which cannot see that a non-empty vector has data.
    if (std::uint8_t* data = bytes_.data(); data != nullptr && !bytes_.empty()) {
      ::explicit_bzero(data, bytes_.size());
    }
  }

  Bytes bytes_;
};

}  // namespace quorvalin_desktop

#pragma once
// Bytes in libsodium's guarded memory: locked into RAM (never swapped out), between guard pages,
// and wiped when released. For the vault key and what stands for the master password while the
// vault is unlocked; nothing else needs it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvalin_desktop {

class GuardedBytes {
 public:
  // `size` zero bytes. Throws std::bad_alloc when libsodium cannot allocate or lock them.
  explicit GuardedBytes(std::size_t size);
  GuardedBytes(GuardedBytes&& other) noexcept;
  GuardedBytes& operator=(GuardedBytes&& other) noexcept;
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes();  // wipes and releases

  std::uint8_t* data() { return data_; }
  std::span<const std::uint8_t> view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Once per process before any other libsodium call; thread-safe, cheap after the first.
void initialize_sodium();

}  // namespace quorvalin_desktop

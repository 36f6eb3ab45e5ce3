/*
 * Allocates, moves and frees buffers of libsodium's guarded memory, each with a single owner; a
 * moved-from buffer is null with size 0.
 */
#include "apps/quorvalin_desktop/vault/guarded_bytes.hpp"

#include <new>
#include <stdexcept>
#include <utility>

#include <sodium.h>

namespace quorvalin_desktop {

void initialize_sodium() {
  // sodium_init gives 1 when it has run before, so only a negative result is a failure.
  if (sodium_init() < 0) {
    throw std::runtime_error("libsodium cannot start");
  }
}

GuardedBytes::GuardedBytes(std::size_t size) : size_(size) {
  initialize_sodium();
  data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
  if (data_ == nullptr) {
    throw std::bad_alloc();
  }
  // sodium_malloc fills new memory with a non-zero pattern.
  sodium_memzero(data_, size);
}

GuardedBytes::GuardedBytes(GuardedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& other) noexcept {
  // Without this test, a self-move would free the buffer it keeps.
  if (this != &other) {
    sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

GuardedBytes::~GuardedBytes() {
  sodium_free(data_);  // wipes first; nothing for a moved-from value
}

}  // namespace quorvalin_desktop

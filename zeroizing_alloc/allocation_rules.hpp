#pragma once
// The allocator's rules, written once over a `Heap` that supplies the system allocator and the
// wipe.
//
// The process-wide entry points (zeroizing_alloc.hpp) instantiate these with the real system
// allocator and `WIPER`; tests instantiate them with a heap that records and fails on demand. A
// `Heap` provides, with the system allocator's contracts:
//
//   void* malloc(std::size_t size);
//   void* calloc(std::size_t count, std::size_t size);
//   int posix_memalign(void** out, std::size_t alignment, std::size_t size);
//   void free(void* block);
//   void wipe(void* block, std::size_t length);   // zero-fills, must not be optimised away
//
// Thread-safety: the rules keep no state; they are as thread-safe as the heap they are given.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace zeroizing_alloc::rules {

// Alignments above this cannot be served and fail with null.
inline constexpr std::size_t kMaxAlignment = std::size_t{1} << 31;
// The system allocator's own alignment guarantee, up to which a plain malloc suffices.
inline constexpr std::size_t kPlainAlignment = 16;
// posix_memalign wants at least the alignment of a pointer.
inline constexpr std::size_t kMinAlignedAlignment = 8;

inline bool is_power_of_two(std::size_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// A request is plain when malloc's own alignment already covers it and the block is big enough
// that malloc can be relied on to align it that far.
inline bool is_plain(std::size_t size, std::size_t alignment) {
  return alignment <= kPlainAlignment && alignment <= size;
}

template <class Heap>
void* allocate(Heap& heap, std::size_t size, std::size_t alignment) {
  assert(is_power_of_two(alignment) && "alignment must be a non-zero power of two");
  if (is_plain(size, alignment)) {
    return heap.malloc(size);
  }
  if (alignment > kMaxAlignment) {
    return nullptr;
  }
  void* block = nullptr;
  if (heap.posix_memalign(&block, std::max(alignment, kMinAlignedAlignment), size) != 0) {
    return nullptr;
  }
  return block;
}

template <class Heap>
void* allocate_zeroed(Heap& heap, std::size_t size, std::size_t alignment) {
  assert(is_power_of_two(alignment) && "alignment must be a non-zero power of two");
  if (is_plain(size, alignment)) {
    return heap.calloc(size, 1);
  }
  void* block = allocate(heap, size, alignment);
  if (block != nullptr) {
    std::memset(block, 0, size);
  }
  return block;
}

// A null block is ignored, as free ignores it.
template <class Heap>
void release(Heap& heap, void* block, std::size_t size, std::size_t alignment) {
  assert(is_power_of_two(alignment) && "alignment must be a non-zero power of two");
  if (block == nullptr) {
    return;
  }
  heap.wipe(block, size);
  heap.free(block);
}

// Always moves, so that no unwiped copy of the old contents is left with the system allocator.
template <class Heap>
void* resize(Heap& heap, void* block, std::size_t old_size, std::size_t alignment,
             std::size_t new_size) {
  void* moved = allocate(heap, new_size, alignment);
  if (moved == nullptr) {
    return nullptr;  // the caller still owns the old block, untouched
  }
  if (block != nullptr) {
    std::memcpy(moved, block, std::min(old_size, new_size));
  }
  release(heap, block, old_size, alignment);
  return moved;
}

}  // namespace zeroizing_alloc::rules

/*
 * Connects the allocation rules to the real system heap. Each allocating, resizing or releasing
 * entry point creates an empty SystemHeap and hands it, with its own arguments, to the function of
 * the same name in rules. Those functions get system memory and wiping through the heap's members,
 * and its wipe goes through WIPER to clear_bytes.
 */
#include "zeroizing_alloc/zeroizing_alloc.hpp"

#include <stdlib.h>
#include <string.h>

#include "zeroizing_alloc/allocation_rules.hpp"

namespace zeroizing_alloc {

// The initialiser is a constant address, so the pointer is set before any dynamic initialisation
// runs and blocks released that early can already be wiped.
const volatile Wiper WIPER = &clear_bytes;

namespace {

// The real system allocator, and the wipe through the process-wide pointer.
struct SystemHeap {
  static void* malloc(std::size_t size) { return ::malloc(size); }
  static void* calloc(std::size_t count, std::size_t size) { return ::calloc(count, size); }
  static int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    return ::posix_memalign(out, alignment, size);
  }
  static void free(void* block) { ::free(block); }
  static void wipe(void* block, std::size_t length) { WIPER(block, length); }
};

}  // namespace

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  SystemHeap heap;
  return rules::allocate(heap, size, alignment);
}

void* allocate_zeroed(std::size_t size, std::size_t alignment) noexcept {
  SystemHeap heap;
  return rules::allocate_zeroed(heap, size, alignment);
}

void release(void* block, std::size_t size, std::size_t alignment) noexcept {
  SystemHeap heap;
  rules::release(heap, block, size, alignment);
}

void* resize(void* block, std::size_t old_size, std::size_t alignment,
             std::size_t new_size) noexcept {
  SystemHeap heap;
  return rules::resize(heap, block, old_size, alignment, new_size);
}

// explicit_bzero is glibc's zero fill that is guaranteed to survive dead-store elimination.
void clear_bytes(void* block, std::size_t length) noexcept {
  ::explicit_bzero(block, length);
}

}  // namespace zeroizing_alloc

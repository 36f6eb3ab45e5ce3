#pragma once
// A RapidJSON allocator (the `Allocator` concept) whose blocks come from the wiping allocator.
//
// RapidJSON gives `Free` no size, so each block starts with a header of `kHeaderSize` bytes that
// records its payload size; the pointer handed to RapidJSON points just past it. `Free` and
// `Realloc` read the size from there and wipe header and payload together. `Realloc` always
// moves, like `zeroizing_alloc::resize`. Payloads are aligned to 16 bytes.
//
// The allocator is stateless: every instance is interchangeable, and it is thread-safe to use
// from any thread. Running out of memory ends the process (RapidJSON does not check for null).

#include <cstddef>

namespace zeroizing_alloc {

class RapidJsonAllocator {
 public:
  static constexpr bool kNeedFree = true;
  static constexpr std::size_t kHeaderSize = 16;

  // A block of `size` bytes, or null for a size of 0 (as RapidJSON's own allocator does).
  void* Malloc(std::size_t size);

  // Moves `original` to a block of `new_size` bytes, keeping min(old, new) bytes, and wipes the
  // old block. A null `original` allocates; a `new_size` of 0 frees and returns null. The old
  // size is taken from the block's header; `original_size` is only what RapidJSON believes it is.
  void* Realloc(void* original, std::size_t original_size, std::size_t new_size);

  // Wipes and frees a block from Malloc or Realloc. A null block is ignored.
  static void Free(void* block) noexcept;

  bool operator==(const RapidJsonAllocator&) const noexcept { return true; }
  bool operator!=(const RapidJsonAllocator&) const noexcept { return false; }
};

}  // namespace zeroizing_alloc

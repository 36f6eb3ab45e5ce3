#pragma once
// The core's wiping allocator: blocks come from the system allocator and are zero-filled before
// they go back to it, so nothing the core held stays readable in freed heap memory.
//
// Every entry point is thread-safe (the allocator has no state of its own besides `WIPER`; the
// system allocator serialises the rest) and never throws. Failures are reported as null.
//
// Contracts shared by all entry points:
// - `alignment` is a non-zero power of two; anything else is a caller fault (asserted).
// - `release` and `resize` must be given the block's current size and alignment exactly as it was
//   requested; the wipe covers exactly that many bytes.
// - A block is owned by the caller from allocation until it is released or moved by `resize`.
//
// How the core gets it: global_operators.cpp replaces the global operator new/delete inside the
// core's shared library (target qv::zeroizing_alloc_install, see CMakeLists.txt), RapidJSON is
// given `RapidJsonAllocator` (rapidjson_allocator.hpp), and any other heap use in the core's own
// code calls these entry points instead of malloc/free.

#include <cstddef>

namespace zeroizing_alloc {

// A new block of `size` bytes with at least `alignment`, or null. Requests with an alignment of
// at most 16 and not above `size` are served by malloc, all others by posix_memalign; an
// alignment above 2^31 always fails.
void* allocate(std::size_t size, std::size_t alignment) noexcept;

// Like `allocate`, with the block's `size` bytes set to zero.
void* allocate_zeroed(std::size_t size, std::size_t alignment) noexcept;

// Zero-fills `size` bytes of `block` through `WIPER`, then frees it. A null block is ignored.
void release(void* block, std::size_t size, std::size_t alignment) noexcept;

// Moves the contents (min(old_size, new_size) bytes) to a new block of `new_size` and releases
// the old block as `release` does; never resizes in place. On failure returns null and the old
// block stays valid, unchanged and owned by the caller.
void* resize(void* block, std::size_t old_size, std::size_t alignment,
             std::size_t new_size) noexcept;

// Sets `length` bytes at `block` to zero with the system's zero-fill routine, which the
// optimiser may not remove even when the memory is freed right after.
void clear_bytes(void* block, std::size_t length) noexcept;

using Wiper = void (*)(void* block, std::size_t length);

// The wipe routine every release calls through; always `clear_bytes`. It is volatile so that each
// wipe loads it afresh: the compiler cannot see the target and so cannot drop the zero fill.
extern const volatile Wiper WIPER;

}  // namespace zeroizing_alloc

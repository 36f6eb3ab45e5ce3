// The allocation functions of this test program forward to glibc's own implementations
// (__libc_malloc and friends), so that no lookup that may itself allocate is needed. The record of
// watched blocks is a fixed table: recording must not allocate.

#include "tests/alloc_installation/free_watch.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace alloc_installation {
namespace {

struct Watched {
  void* block;
  std::size_t size;
};

constexpr std::size_t kCapacity = 1 << 16;

// Single-threaded by contract (one FreeWatch, the watched call runs on the test's thread).
struct WatchState {
  bool active = false;
  bool overflowed = false;
  std::size_t count = 0;
  Watched blocks[kCapacity];
  std::size_t watched_frees = 0;
  std::size_t unwiped_frees = 0;
  char first_unwiped[96] = {};
};

WatchState state;

void remember(void* block, std::size_t size) {
  if (!state.active || block == nullptr) {
    return;
  }
  if (state.count == kCapacity) {
    state.overflowed = true;
    return;
  }
  state.blocks[state.count++] = {block, size};
}

// Takes the block out of the table; false when it was not being watched.
bool forget(void* block, std::size_t& size) {
  for (std::size_t i = state.count; i-- > 0;) {
    if (state.blocks[i].block == block) {
      size = state.blocks[i].size;
      state.blocks[i] = state.blocks[--state.count];
      return true;
    }
  }
  return false;
}

void inspect(const void* block, std::size_t size) {
  ++state.watched_frees;
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) {
      if (state.unwiped_frees++ == 0) {
        int used =
            std::snprintf(state.first_unwiped, sizeof state.first_unwiped, "%zu bytes:", size);
        for (std::size_t j = 0; j < size && j < 16 && used < 90; ++j) {
          used += std::snprintf(state.first_unwiped + used, sizeof state.first_unwiped - used,
                                " %02x", bytes[j]);
        }
      }
      return;
    }
  }
}

}  // namespace

FreeWatch::FreeWatch() {
  state.count = 0;
  state.overflowed = false;
  state.watched_frees = 0;
  state.unwiped_frees = 0;
  state.first_unwiped[0] = '\0';
  state.active = true;
}

FreeWatch::~FreeWatch() {
  state.active = false;
}

FreeReport FreeWatch::report() const {
  const bool was_active = state.active;
  state.active = false;  // building the report allocates
  FreeReport report{state.watched_frees, state.unwiped_frees, state.first_unwiped};
  if (state.overflowed) {
    report.first_unwiped = "the watch table overflowed";
    ++report.unwiped_frees;
  }
  state.active = was_active;
  return report;
}

}  // namespace alloc_installation

using alloc_installation::forget;
using alloc_installation::inspect;
using alloc_installation::remember;

// Exported, so that they take the place of the C library's for every shared library.
#define QV_INTERPOSE __attribute__((visibility("default")))

extern "C" {

QV_INTERPOSE void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  remember(block, size);
  return block;
}

QV_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  remember(block, count * size);
  return block;
}

QV_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) {
    return ENOMEM;
  }
  remember(block, size);
  *out = block;
  return 0;
}

// The wiping allocator never reallocates; a watched block that arrives here leaves the watch.
QV_INTERPOSE void* realloc(void* block, std::size_t size) {
  std::size_t old_size = 0;
  forget(block, old_size);
  void* moved = __libc_realloc(block, size);
  remember(moved, size);
  return moved;
}

QV_INTERPOSE void free(void* block) {
  std::size_t size = 0;
  if (block != nullptr && forget(block, size)) {
    inspect(block, size);
  }
  __libc_free(block);
}

}  // extern "C"

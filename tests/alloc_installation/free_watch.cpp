// The allocation functions of this test program forward to glibc's own implementations
// (__libc_malloc and friends), so that no lookup that may itself allocate is needed. The record of
// watched blocks is a fixed table behind a spin lock: recording must neither allocate nor call
// anything that might, since any thread may be inside malloc at the time.

#include "tests/alloc_installation/free_watch.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sched.h>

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

struct WatchState {
  std::atomic<bool> active{false};
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  // Guarded by `busy`.
  bool scoped = false;
  WatchScope scope;
  bool overflowed = false;
  std::size_t count = 0;
  Watched blocks[kCapacity] = {};
  std::size_t watched_frees = 0;
  std::size_t unwiped_frees = 0;
  char first_unwiped[96] = {};
};

constinit WatchState state;

class StateLock {
 public:
  StateLock() {
    while (state.busy.test_and_set(std::memory_order_acquire)) {
      sched_yield();
    }
  }
  ~StateLock() { state.busy.clear(std::memory_order_release); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

void remember(void* block, std::size_t size, std::uintptr_t caller) {
  if (!state.active.load(std::memory_order_relaxed) || block == nullptr) {
    return;
  }
  StateLock lock;
  if (state.scoped && !state.scope.allocating_code.contains(caller)) {
    return;
  }
  if (state.count == kCapacity) {
    state.overflowed = true;
    return;
  }
  state.blocks[state.count++] = {block, size};
}

// Takes the block out of the table; false when it was not being watched. REQUIRES: the lock.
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

void forget(void* block) {
  if (block == nullptr || !state.active.load(std::memory_order_relaxed)) {
    return;
  }
  StateLock lock;
  std::size_t ignored = 0;
  forget(block, ignored);
}

// Appends `text` to `out` at `used`, keeping room for the terminator.
void append(char* out, std::size_t capacity, std::size_t& used, const char* text) {
  while (*text != '\0' && used + 1 < capacity) {
    out[used++] = *text++;
  }
  out[used] = '\0';
}

// "N bytes: 6b 6b ..." with at most 16 bytes shown; no formatting call that might allocate.
void describe(const unsigned char* bytes, std::size_t size) {
  char number[24];
  std::size_t digits = 0;
  std::size_t rest = size;
  do {
    number[digits++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  char reversed[24];
  for (std::size_t i = 0; i < digits; ++i) {
    reversed[i] = number[digits - 1 - i];
  }
  reversed[digits] = '\0';
  std::size_t used = 0;
  const std::size_t capacity = sizeof state.first_unwiped;
  append(state.first_unwiped, capacity, used, reversed);
  append(state.first_unwiped, capacity, used, " bytes:");
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t j = 0; j < size && j < 16; ++j) {
    const char hex[] = {' ', kHex[bytes[j] >> 4], kHex[bytes[j] & 15], '\0'};
    append(state.first_unwiped, capacity, used, hex);
  }
}

// REQUIRES: the lock.
void inspect(const void* block, std::size_t size) {
  ++state.watched_frees;
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) {
      if (state.unwiped_frees++ == 0) {
        describe(bytes, size);
      }
      return;
    }
  }
}

void watch_free(void* block, std::uintptr_t caller) {
  if (block == nullptr || !state.active.load(std::memory_order_relaxed)) {
    return;
  }
  StateLock lock;
  std::size_t size = 0;
  if (forget(block, size) && !(state.scoped && state.scope.exempt_code.contains(caller))) {
    inspect(block, size);
  }
}

void start(bool scoped, WatchScope scope) {
  StateLock lock;
  state.scoped = scoped;
  state.scope = scope;
  state.count = 0;
  state.overflowed = false;
  state.watched_frees = 0;
  state.unwiped_frees = 0;
  state.first_unwiped[0] = '\0';
  state.active.store(true);
}

}  // namespace

FreeWatch::FreeWatch() {
  start(false, {});
}

FreeWatch::FreeWatch(WatchScope scope) {
  start(true, scope);
}

FreeWatch::~FreeWatch() {
  state.active.store(false);
}

FreeReport FreeWatch::report() const {
  std::size_t watched = 0;
  std::size_t unwiped = 0;
  bool overflowed = false;
  char first[sizeof state.first_unwiped];
  {
    StateLock lock;
    watched = state.watched_frees;
    unwiped = state.unwiped_frees;
    overflowed = state.overflowed;
    std::memcpy(first, state.first_unwiped, sizeof first);
  }
  // Building the report allocates; those blocks are the test's own.
  const bool was_active = state.active.exchange(false);
  FreeReport report{watched, unwiped, first};
  if (overflowed) {
    report.first_unwiped = "the watch table overflowed";
    ++report.unwiped_frees;
  }
  state.active.store(was_active);
  return report;
}

}  // namespace alloc_installation

using alloc_installation::forget;
using alloc_installation::remember;
using alloc_installation::watch_free;

// Exported, so that they take the place of the C library's for every shared library. Not inlined,
// so that the return address is the caller's.
#define QV_INTERPOSE __attribute__((visibility("default"), noinline))
#define QV_CALLER reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))

namespace {

void* aligned_block(std::size_t alignment, std::size_t size, std::uintptr_t caller) {
  void* block = __libc_memalign(alignment, size);
  remember(block, size, caller);
  return block;
}

}  // namespace

extern "C" {

QV_INTERPOSE void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  remember(block, size, QV_CALLER);
  return block;
}

QV_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  remember(block, count * size, QV_CALLER);
  return block;
}

QV_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* block = aligned_block(alignment, size, QV_CALLER);
  if (block == nullptr) {
    return ENOMEM;
  }
  *out = block;
  return 0;
}

QV_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return aligned_block(alignment, size, QV_CALLER);
}

QV_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
  return aligned_block(alignment, size, QV_CALLER);
}

// The wiping allocator never reallocates; a watched block that arrives here leaves the watch.
QV_INTERPOSE void* realloc(void* block, std::size_t size) {
  forget(block);
  void* moved = __libc_realloc(block, size);
  remember(moved, size, QV_CALLER);
  return moved;
}

QV_INTERPOSE void free(void* block) {
  watch_free(block, QV_CALLER);
  __libc_free(block);
}

}  // extern "C"

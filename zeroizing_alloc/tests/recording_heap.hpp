#pragma once
// A heap for the allocator's rules that records every call, hands out real blocks from the
// system allocator, and fails on demand. The wipe is the real clear_bytes, so a test can read
// what a block held at the moment it was freed.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zeroizing_alloc/zeroizing_alloc.hpp"

namespace zeroizing_alloc::testing {

struct HeapCall {
  std::string what;  // "malloc", "calloc", "posix_memalign", "free", "wipe"
  void* block = nullptr;
  std::size_t size = 0;          // bytes asked for, or wiped
  std::size_t alignment = 0;     // posix_memalign only
  bool zero_when_freed = false;  // free only: every byte the block was asked for was zero
};

class RecordingHeap {
 public:
  bool fail_next = false;  // the next malloc/calloc/posix_memalign fails
  std::vector<HeapCall> calls;

  void* malloc(std::size_t size) {
    void* block = fail() ? nullptr : track(dirty(std::malloc(size), size), size);
    calls.push_back({"malloc", block, size});
    return block;
  }
  void* calloc(std::size_t count, std::size_t size) {
    void* block = fail() ? nullptr : track(std::calloc(count, size), count * size);
    calls.push_back({"calloc", block, count * size});
    return block;
  }
  int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    int status = fail() ? ENOMEM : ::posix_memalign(out, alignment, size);
    if (status == 0) {
      track(dirty(*out, size), size);
    }
    calls.push_back({"posix_memalign", status == 0 ? *out : nullptr, size, alignment});
    return status;
  }
  void free(void* block) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    const std::size_t size = sizes_.at(block);
    bool zero = true;
    for (std::size_t i = 0; i < size; ++i) {
      zero = zero && bytes[i] == 0;
    }
    sizes_.erase(block);
    calls.push_back({"free", block, size, 0, zero});
    std::free(block);
  }
  void wipe(void* block, std::size_t length) {
    calls.push_back({"wipe", block, length});
    clear_bytes(block, length);
  }

 private:
  bool fail() { return std::exchange(fail_next, false); }
  void* track(void* block, std::size_t size) {
    if (block != nullptr) {
      sizes_[block] = size;
    }
    return block;
  }
  // Fresh blocks hold garbage, so that a missing zero fill shows.
  static void* dirty(void* block, std::size_t size) {
    if (block != nullptr) {
      std::memset(block, 0xA5, size);
    }
    return block;
  }

  std::map<void*, std::size_t> sizes_;  // live blocks and the bytes they were asked for
};

}  // namespace zeroizing_alloc::testing

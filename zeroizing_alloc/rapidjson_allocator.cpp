/*
 * Translates between the payload pointers RapidJSON sees and the blocks of the wiping allocator,
 * which start one header earlier. Malloc and Realloc record the payload size through payload_of;
 * Realloc and Free read it back through payload_size, so the sizes passed down count the header as
 * well. A failed allocation or a size that would overflow aborts the process.
 */
#include "zeroizing_alloc/rapidjson_allocator.hpp"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zeroizing_alloc/zeroizing_alloc.hpp"

namespace zeroizing_alloc {

namespace {

// A block aligned to the header's own size keeps the payload aligned too: start + 16 is again a
// multiple of 16.
constexpr std::size_t kAlignment = RapidJsonAllocator::kHeaderSize;
static_assert(sizeof(std::size_t) <= RapidJsonAllocator::kHeaderSize);

[[noreturn]] void out_of_memory() {
  std::fputs("zeroizing_alloc: out of memory for a JSON block\n", stderr);
  std::abort();
}

// Without the check, a size 7 below the maximum would wrap round to 8, and the block would not
// even hold its header.
std::size_t with_header(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - RapidJsonAllocator::kHeaderSize) {
    out_of_memory();
  }
  return size + RapidJsonAllocator::kHeaderSize;
}

unsigned char* header_of(void* payload) {
  return static_cast<unsigned char*>(payload) - RapidJsonAllocator::kHeaderSize;
}

std::size_t payload_size(const unsigned char* header) {
  std::size_t size = 0;
  std::memcpy(&size, header, sizeof size);
  return size;
}

void* payload_of(unsigned char* header, std::size_t size) {
  std::memcpy(header, &size, sizeof size);
  return header + RapidJsonAllocator::kHeaderSize;
}

}  // namespace

void* RapidJsonAllocator::Malloc(std::size_t size) {
  if (size == 0) {
    return nullptr;
  }
  auto* header = static_cast<unsigned char*>(allocate(with_header(size), kAlignment));
  if (header == nullptr) {
    out_of_memory();
  }
  return payload_of(header, size);
}

void* RapidJsonAllocator::Realloc(void* original, std::size_t original_size, std::size_t new_size) {
  if (original == nullptr) {
    return Malloc(new_size);
  }
  if (new_size == 0) {
    Free(original);
    return nullptr;
  }
  unsigned char* header = header_of(original);
  const std::size_t old_size = payload_size(header);
  assert(original_size <= old_size && "RapidJSON's idea of the block is larger than the block");
  (void)original_size;
  // resize copies the old header along with the payload, so the moved block first records the old
  // size, and payload_of must overwrite it. Growing 24 to 100 bytes resizes 40 to 116 and then
  // stores 100.
  auto* moved = static_cast<unsigned char*>(
      resize(header, with_header(old_size), kAlignment, with_header(new_size)));
  if (moved == nullptr) {
    out_of_memory();
  }
  return payload_of(moved, new_size);
}

void RapidJsonAllocator::Free(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  unsigned char* header = header_of(block);
  release(header, with_header(payload_size(header)), kAlignment);
}

}  // namespace zeroizing_alloc

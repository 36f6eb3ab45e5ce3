// Replacement global allocation and deallocation functions for the core's shared library.
//
// Compiled only into libautofill_provider.so (through qv::zeroizing_alloc_install). <new> declares
// these with default visibility, so they cannot be marked hidden here; the installation's version
// script makes them local to the library instead. The library's own calls (its code and the std
// template code compiled into it) bind to these, nothing is exported, and the rest of the process
// keeps the system's operators. Mixed pairs stay safe because both sides end in malloc and free.

#include <cstddef>
#include <new>

#include <malloc.h>

#include "zeroizing_alloc/zeroizing_alloc.hpp"

namespace {

constexpr std::size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t alignment_of(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

// Operator new must return a distinct block even for zero bytes.
std::size_t at_least_one(std::size_t size) {
  return size == 0 ? 1 : size;
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  for (;;) {
    if (void* block = zeroizing_alloc::allocate(at_least_one(size), alignment)) {
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      return nullptr;
    }
    try {
      handler();
    } catch (...) {
      return nullptr;
    }
  }
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* block = zeroizing_alloc::allocate(at_least_one(size), alignment)) {
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

// The unsized forms do not know how many bytes were requested; wiping the whole usable size of
// the block covers them, and those bytes all belong to the block.
void release_unsized(void* block, std::size_t alignment) noexcept {
  if (block != nullptr) {
    zeroizing_alloc::release(block, malloc_usable_size(block), alignment);
  }
}

}  // namespace

// Allocation: plain, array, nothrow, aligned, aligned nothrow.

void* operator new(std::size_t size) {
  return allocate_or_throw(size, kDefaultAlignment);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, kDefaultAlignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefaultAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefaultAlignment);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, alignment_of(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}

// Deallocation: plain, array, sized, aligned, sized aligned, and the nothrow forms.

void operator delete(void* block) noexcept {
  release_unsized(block, kDefaultAlignment);
}
void operator delete[](void* block) noexcept {
  release_unsized(block, kDefaultAlignment);
}
void operator delete(void* block, std::size_t size) noexcept {
  zeroizing_alloc::release(block, size, kDefaultAlignment);
}
void operator delete[](void* block, std::size_t size) noexcept {
  zeroizing_alloc::release(block, size, kDefaultAlignment);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  release_unsized(block, alignment_of(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  release_unsized(block, alignment_of(alignment));
}
void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {
  zeroizing_alloc::release(block, size, alignment_of(alignment));
}
void operator delete[](void* block, std::size_t size, std::align_val_t alignment) noexcept {
  zeroizing_alloc::release(block, size, alignment_of(alignment));
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release_unsized(block, kDefaultAlignment);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release_unsized(block, kDefaultAlignment);
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release_unsized(block, alignment_of(alignment));
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release_unsized(block, alignment_of(alignment));
}

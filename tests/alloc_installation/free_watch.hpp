#pragma once
// Watches the system allocator of this test program: while a FreeWatch is alive, every block
// handed out by malloc, calloc or posix_memalign is remembered with its requested size, and when
// such a block reaches free, its bytes are inspected before the system gets it back.
//
// The program defines malloc, calloc, posix_memalign, realloc and free itself; every shared
// library in the process binds to them, so what the watched library releases is seen here. Only
// one FreeWatch may be alive at a time, and the code run under it should be only the library
// call being examined (the test's own allocations would be watched too).

#include <cstddef>
#include <string>

namespace alloc_installation {

struct FreeReport {
  std::size_t watched_frees = 0;  // watched blocks that reached free
  std::size_t unwiped_frees = 0;  // ... of which some requested byte was not zero
  std::string first_unwiped;      // "N bytes: <first bytes>" of the first unwiped block
};

class FreeWatch {
 public:
  FreeWatch();
  ~FreeWatch();
  FreeWatch(const FreeWatch&) = delete;
  FreeWatch& operator=(const FreeWatch&) = delete;

  // What has been seen so far; call after the watched code has run.
  FreeReport report() const;
};

}  // namespace alloc_installation

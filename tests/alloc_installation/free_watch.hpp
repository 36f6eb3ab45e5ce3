#pragma once
// Watches the system allocator of this test program: while a FreeWatch is alive, every block
// handed out by malloc, calloc, posix_memalign, aligned_alloc or memalign is remembered with its
// requested size, and when such a block reaches free, its bytes are inspected before the system
// gets it back.
//
// The program defines these functions, realloc and free itself; every shared library in the
// process binds to them, so what a library releases is seen here. Only one FreeWatch may be alive
// at a time.
//
// Which blocks are watched:
// - FreeWatch(): every block. The code run under it should be only the library call being
//   examined, on the test's thread (the test's own blocks would count too).
// - FreeWatch(WatchScope): only blocks that calls from `allocating_code` obtained (told apart by
//   the call's return address), and of those not the ones that calls from `exempt_code` free.
//   Any thread may run meanwhile: other code's blocks are not watched. A library that obtains
//   its blocks through a system function of another library (the system's operator new, say)
//   is not seen, which is what shows a missing installation.
//
// Thread-safety: the allocation functions may be called from any thread at any time; the watch
// is started, read and ended on one thread.

#include <cstddef>
#include <string>

#include "tests/alloc_installation/code_range.hpp"

namespace alloc_installation {

struct FreeReport {
  std::size_t watched_frees = 0;  // watched blocks that reached free
  std::size_t unwiped_frees = 0;  // ... of which some requested byte was not zero
  std::string first_unwiped;      // "N bytes: <first bytes>" of the first unwiped block
};

// The code whose blocks a scoped watch inspects, and code whose frees are exempt (memory that is
// allowed to go back unwiped). An empty range holds no address.
struct WatchScope {
  CodeRange allocating_code;
  CodeRange exempt_code;
};

class FreeWatch {
 public:
  FreeWatch();
  explicit FreeWatch(WatchScope scope);
  ~FreeWatch();
  FreeWatch(const FreeWatch&) = delete;
  FreeWatch& operator=(const FreeWatch&) = delete;

  // What has been seen so far; call after the watched code has run.
  FreeReport report() const;
};

}  // namespace alloc_installation

// The wiping allocator as installed in a shared library of the core's kind: every block that
// library releases reaches the system's free as zeros, while a library built without the
// installation leaves its data behind (which shows that the watch can see it).
//
// Another core library is examined the same way: load it with ProbeLibrary, run its work inside
// a FreeWatch, and expect no unwiped frees.

#include <cstring>

#include <gtest/gtest.h>

#include "tests/alloc_installation/free_watch.hpp"
#include "tests/alloc_installation/probe_library.hpp"

namespace alloc_installation {

std::size_t front_end_fields();  // front_end_containers.cpp

namespace {

using Run = void();
using NewBlock = char*(std::size_t);
using DeleteBlock = void(char*);

FreeReport watch_run(const ProbeLibrary& library) {
  Run* run = library.find<Run>("qv_alloc_probe_run");
  FreeWatch watch;
  run();
  return watch.report();
}

TEST(AllocInstallation, EveryBlockTheCoreReleasesIsWiped) {
  const ProbeLibrary installed(QV_PROBE_INSTALLED);
  const FreeReport report = watch_run(installed);
  EXPECT_GE(report.watched_frees, 30u);
  EXPECT_EQ(report.unwiped_frees, 0u) << "first unwiped block: " << report.first_unwiped;
}

TEST(AllocInstallation, WithoutTheInstallationTheSameWorkIsNotWiped) {
  const ProbeLibrary plain(QV_PROBE_PLAIN);
  const FreeReport report = watch_run(plain);
  EXPECT_GE(report.watched_frees, 30u);
  EXPECT_GE(report.unwiped_frees, 20u);
}

TEST(AllocInstallation, BlocksCrossBetweenTheCoreAndTheSystemOperators) {
  const ProbeLibrary installed(QV_PROBE_INSTALLED);
  auto* new_block = installed.find<NewBlock>("qv_alloc_probe_new_block");
  auto* delete_block = installed.find<DeleteBlock>("qv_alloc_probe_delete_block");

  FreeReport report;
  {
    FreeWatch watch;
    char* foreign = new char[48];  // the system's operator new
    std::memset(foreign, 'k', 48);
    delete_block(foreign);  // released by the core: wiped over its usable size
    report = watch.report();
  }
  EXPECT_EQ(report.watched_frees, 1u);
  EXPECT_EQ(report.unwiped_frees, 0u) << report.first_unwiped;

  EXPECT_EQ(front_end_fields(), 20u);
  char* from_core = new_block(48);
  std::memset(from_core, 'm', 48);
  delete[] from_core;  // the system's operator delete takes a core block
}

}  // namespace
}  // namespace alloc_installation

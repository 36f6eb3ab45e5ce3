/*
 * Checks the pinning helpers against the affinity mask the system reports, by counting the CPUs a
 * thread may use before, during and after a pin.
 */
#include "bench/support/pinning.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace bench_support {
namespace {

int allowed_cpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mask, &mask), 0);
  return CPU_COUNT(&mask);
}

TEST(ScopedPin, PinsTheThreadAndThoseItStartsThenRestoresTheMask) {
  const int before = allowed_cpus();
  {
    ScopedPin pin(true);
    ASSERT_TRUE(pin.pinned());
    EXPECT_EQ(allowed_cpus(), 1);
    int started_thread_cpus = 0;
    // The join comes before the count is read, so the plain int needs no lock.
    std::thread([&] { started_thread_cpus = allowed_cpus(); }).join();
    EXPECT_EQ(started_thread_cpus, 1);
  }
  EXPECT_EQ(allowed_cpus(), before);
}

TEST(ScopedPin, LeavesTheMaskAloneWhenNotAskedToPin) {
  const int before = allowed_cpus();
  ScopedPin pin(false);
  EXPECT_FALSE(pin.pinned());
  EXPECT_EQ(allowed_cpus(), before);
}

TEST(PinCallingThread, RefusesACpuOutsideTheSystem) {
  // The highest CPU number a cpu_set_t can hold: the mask is valid, and the refusal comes from the
  // system.
  EXPECT_FALSE(pin_calling_thread(CPU_SETSIZE - 1));
}

}  // namespace
}  // namespace bench_support

/*
 * Sets one system version after another on the shared ProcessInfo object and checks what it
 * reports and how it compares an asked version with it. The object outlives each test, so the
 * fixture's destructor puts 15.0.0 back. The test's first expectations read that same version
 * before anything is set.
 */
#include "platform/foundation/process_info.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

class ProcessInfoTest : public ::testing::Test {
 protected:
  ~ProcessInfoTest() override { info().setOperatingSystemVersion({15, 0, 0}); }
  static ProcessInfo& info() { return ProcessInfo::processInfo(); }
};

TEST_F(ProcessInfoTest, ReportsTheVersionTheHostSetsComparingEachPart) {
  const auto v = info().operatingSystemVersion();
  EXPECT_EQ(v.majorVersion, 15);
  EXPECT_EQ(v.minorVersion, 0);
  EXPECT_EQ(v.patchVersion, 0);

  struct Case {
    OperatingSystemVersion system;
    OperatingSystemVersion asked;
    bool atLeast;
  };
  // The first part that differs decides: 15.0.0 is at least 14.9.9, although 0 is less than 9 in
  // both later parts. Equal versions count as at least.
  const Case cases[] = {
      {{15, 0, 0}, {15, 0, 0}, true},  {{15, 0, 0}, {14, 9, 9}, true},
      {{15, 0, 0}, {15, 0, 1}, false}, {{15, 0, 0}, {15, 1, 0}, false},
      {{14, 6, 1}, {14, 6, 1}, true},  {{14, 6, 1}, {14, 7, 0}, false},
      {{14, 6, 1}, {15, 0, 0}, false}, {{16, 0, 0}, {15, 9, 9}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.system.majorVersion << "." << c.system.minorVersion << "."
                 << c.system.patchVersion << " >= " << c.asked.majorVersion << "."
                 << c.asked.minorVersion << "." << c.asked.patchVersion);
    info().setOperatingSystemVersion(c.system);
    EXPECT_EQ(info().operatingSystemVersion().patchVersion, c.system.patchVersion);
    EXPECT_EQ(info().isOperatingSystemAtLeastVersion(c.asked), c.atLeast);
  }
}

}  // namespace
}  // namespace platform

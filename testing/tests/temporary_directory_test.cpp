#include "testing/temporary_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/environment.hpp"

namespace test_support {
namespace {

constexpr char kReport[] = "QV_TEST_DEATH_CHILD_REPORT";

// A death test in the threadsafe style runs this body again in a child that dies holding a
// directory of its own; the child reports that directory's path through a file the parent named.
TEST(TemporaryDirectory, WhatADeathTestChildLeavesGoesWithTheParentsDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv(kReport);  // set in the child only
  std::optional<TemporaryDirectory> fixture(std::in_place);
  const std::string report = inherited ? inherited : fixture->file("child");
  ScopedEnvironment set(kReport, report);

  EXPECT_DEATH(
      {
        std::ofstream(report) << fixture->path().native();
        std::abort();
      },
      "");
  std::string left;
  std::ifstream(report) >> left;
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(std::filesystem::exists(left)) << "the child made no directory of its own";
  EXPECT_NE(left, fixture->path().native());

  fixture.reset();
  EXPECT_FALSE(std::filesystem::exists(left));
}

}  // namespace
}  // namespace test_support

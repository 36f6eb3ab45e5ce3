#pragma once
// A short, owner-only temporary directory (socket paths must stay under about 100 bytes),
// removed with everything in it at the end of the test.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace quorvalin_desktop::testing_support {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char pattern[] = "/tmp/qvdXXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace quorvalin_desktop::testing_support

#pragma once
// A fresh owner-only directory under /tmp with a short name, so that socket paths in it stay far
// below the address limit (about 100 bytes); removed with everything in it when the object goes,
// even where a test took away its own permissions.
//
// A death test in the "threadsafe" style runs its test again in a new process, fixture and all,
// and that process dies without running destructors. Its directories are therefore named after
// the test process that started it (/tmp/qv-<parent pid>-<pid>-XXXXXX), and every directory that
// goes in the test process also removes those its death-test children left.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace temporary_directory_detail {

inline constexpr std::string_view kDeathTestFlag = "--gtest_internal_run_death_test=";

// Whether this process is a death test's child run of the test program.
inline bool in_death_test_child() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string arguments{std::istreambuf_iterator<char>(file), {}};
  return arguments.find(kDeathTestFlag) != std::string::npos;
}

// The name prefix of the directories that the death-test children of process `parent` make.
inline std::string child_prefix(pid_t parent) {
  return "qv-" + std::to_string(parent) + "-";
}

inline void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

// Removes the directories of this process's death-test children that have ended: only real
// directories of this user, and none of a child still running.
inline void remove_left_by_death_tests() {
  const std::string prefix = child_prefix(::getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    const std::string name = entry.path().filename().native();
    if (name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const pid_t child = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    struct stat status {};
    if (child <= 0 || (::kill(child, 0) == 0 || errno != ESRCH) ||
        ::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
      continue;
    }
    remove_tree(entry.path());
  }
}

}  // namespace temporary_directory_detail

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    namespace detail = temporary_directory_detail;
    std::string pattern = "/tmp/qvXXXXXX";
    if (detail::in_death_test_child()) {
      pattern =
          "/tmp/" + detail::child_prefix(::getppid()) + std::to_string(::getpid()) + "-XXXXXX";
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    temporary_directory_detail::remove_tree(path_);
    temporary_directory_detail::remove_left_by_death_tests();
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }
  // The path of `name` in the directory as text, as socket and server APIs take it.
  std::string file(std::string_view name) const { return (path_ / name).native(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support

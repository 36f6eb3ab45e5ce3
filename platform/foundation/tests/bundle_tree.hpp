#pragma once
// Test helpers that lay out bundle trees in a temporary directory, copy real executables into them
// and run those programs with a chosen environment. Header-only, for the tests of every library
// that reads bundles (platform, objc, core/ipc).

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::testing {

// A fresh directory under /tmp with a short name (socket paths must stay short); removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/qvXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    throw std::runtime_error("cannot write " + path.native());
  }
}

// An XML property list whose top-level dictionary holds `entries` (raw XML key/value pairs).
inline std::string xml_plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

inline std::string string_entry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

// The entitlements file granting `groups`, in a bundle rooted at `bundle`.
inline void grant_app_groups(const std::filesystem::path& bundle,
                             const std::vector<std::string>& groups) {
  std::string array;
  for (const auto& group : groups) {
    array += "<string>" + group + "</string>";
  }
  write_file(
      bundle / "Contents/Resources/Entitlements.plist",
      xml_plist("<key>com.apple.security.application-groups</key><array>" + array + "</array>"));
}

// Copies the executable `source` to `destination` (parents created), keeping it executable.
inline void install_executable(const std::filesystem::path& source,
                               const std::filesystem::path& destination) {
  std::filesystem::create_directories(destination.parent_path());
  std::filesystem::copy_file(source, destination,
                             std::filesystem::copy_options::overwrite_existing);
}

inline std::filesystem::path this_executable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

// Sets (or, given nothing, removes) an environment variable for the life of the object and then
// restores it. Tests run as separate processes, so this touches only the current test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
      saved_ = old;
    }
    set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { set(saved_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> saved_;
};

struct ProgramResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string output;    // standard output
};

// Environment changes for a child: a value sets the variable, nothing removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs `program` with `arguments`, the current environment changed by `changes`, and waits for
// it; standard error is passed through so that sanitizer reports show in the test log.
inline ProgramResult run_program(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const EnvironmentChanges& changes = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!changes.contains(text.substr(0, text.find('=')))) {
      environment.push_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      environment.push_back(name + "=" + *value);
    }
  }
  std::vector<std::string> argv_text{program.native()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
      result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
  };
  auto argv = pointers(argv_text);
  auto envp = pointers(environment);

  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  ProgramResult result;
  if (spawned != 0) {
    close(pipe_ends[0]);
    throw std::runtime_error("cannot start " + program.native());
  }
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
    if (got > 0) {
      result.output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace platform::testing

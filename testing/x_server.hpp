#pragma once
// A private X server (Xvfb) for tests of real windows, on a display of its own that Xvfb picks
// (-displayfd), and the X tools a test drives it with as a user would (xdotool) or reads it back
// with. Stopped, and waited for, when the object goes, and stopped as well when the thread that
// started it ends without (a test killed at its time limit).

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/program.hpp"
#include "testing/wait.hpp"

namespace test_support {

// The full path of `name` on PATH, or nothing.
inline std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path == nullptr ? "/usr/bin:/bin" : path;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    const std::filesystem::path candidate =
        std::filesystem::path(rest.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

class XServer {
 public:
  // Why a window test cannot run here (a tool missing), or nothing when it can.
  static std::optional<std::string> missing_tools() {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!find_on_path(tool)) {
        return std::string(tool) + " is not installed (scripts/install-deps installs it)";
      }
    }
    return std::nullopt;
  }

  // Starts Xvfb with one screen of `width` x `height` and waits until it accepts clients.
  explicit XServer(int width = 1024, int height = 768) {
    const auto xvfb = find_on_path("Xvfb");
    if (!xvfb) {
      throw std::runtime_error("Xvfb is not installed");
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> arguments{
        xvfb->native(), "-displayfd", "3",
        "-screen",      "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten",    "tcp",        "-noreset"};
    auto argv = argv_pointers(arguments);
    // Forked by hand, to ask for SIGTERM once this thread is gone: a test killed by its time
    // limit leaves no X server behind. Only async-signal-safe calls in the child.
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(ready[1], 3);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      execv(xvfb->c_str(), argv.data());
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      throw std::runtime_error("cannot start Xvfb");
    }
    std::string number;
    pollfd readable{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) == 1 &&
           read(ready[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(ready[0]);
    if (number.empty()) {
      stop();
      throw std::runtime_error("Xvfb did not say its display");
    }
    display_ = ":" + number;
  }

  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { stop(); }

  const std::string& display() const { return display_; }

  // Runs an X tool (xdotool, xwininfo, ...) on this display; its exit status and output.
  ProgramResult run(const std::string& tool, const std::vector<std::string>& arguments) const {
    const auto program = find_on_path(tool);
    if (!program) {
      throw std::runtime_error(tool + " is not installed");
    }
    return run_program(*program, arguments, {{"DISPLAY", display_}});
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace test_support

/*
 * Starts a program with posix_spawn, follows its end through a pidfd and reads its output back
 * from files. Polling the pidfd gives waits a time limit that waitpid alone lacks. The stored
 * exit_ marks the child as reaped: wait sets it, and signal and the destructor check it before
 * using the process ID. Since output goes to files rather than pipes, the child never blocks on an
 * unread pipe and its text can be read while it runs or after it has ended.
 */
#include "tests/whole_road/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/program.hpp"

namespace whole_road {
namespace {

// Never negative, since poll takes a negative timeout as no limit. Less than a millisecond left
// gives 0, which makes poll only look.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, std::string stdout_path,
                           std::string stderr_path)
    : stdout_path_(std::move(stdout_path)), stderr_path_(std::move(stderr_path)) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The copies stay alive until posix_spawn has returned, for the pointer arrays made from them.
  std::vector<std::string> argv_texts{executable};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
  std::vector<char*> argv = test_support::argv_pointers(argv_texts);
  std::vector<char*> envp = test_support::argv_pointers(env_texts);
  const int error =
      ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << executable << ": " << std::strerror(error);
    // Makes started() false, so that signal, wait and the destructor leave the process ID alone.
    pid_ = -1;
    return;
  }
  // Our own unreaped child: its ID cannot be reused before the descriptor is taken.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  EXPECT_GE(pidfd_, 0) << "pidfd_open: " << std::strerror(errno);
}

ChildProcess::~ChildProcess() {
  // Once reaped, the ID may belong to another process, so only a child without a stored end is
  // killed.
  if (started() && !exit_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd_ >= 0) {
    ::close(pidfd_);
  }
}

void ChildProcess::signal(int number) const {
  if (started() && !exit_) {
    ::kill(pid_, number);
  }
}

// A child that never started gives nothing without a second test failure. After a timeout the
// child keeps running and exit_ stays empty, so wait can be called again.
std::optional<Exit> ChildProcess::wait(std::chrono::seconds limit) {
  if (exit_ || !started()) {
    return exit_;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd ended{pidfd_, POLLIN, 0};
  int ready = 0;
  // A signal restarts the poll with only the time that is left, so interruptions do not stretch
  // the limit.
  while ((ready = ::poll(&ended, 1, milliseconds_until(deadline))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) {
    ADD_FAILURE() << "process " << pid_ << " did not end within " << limit.count() << " s";
    return std::nullopt;
  }
  Exit exit;
  // Taken as soon as poll reports the end, before reaping; it is the time the end was noticed,
  // which may be later than the end itself.
  exit.when = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    exit.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  // Kept for later calls, since a child can be reaped only once.
  exit_ = exit;
  return exit_;
}

bool ChildProcess::wait_for_errors_containing(std::string_view text, std::chrono::seconds limit) {
  constexpr int kLookAgainMilliseconds = 10;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = !started() || exit_.has_value();
  // The file is read before the end or the deadline is considered, so text written just before
  // either still counts.
  while (errors().find(text) == std::string::npos) {
    if (ended || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "process " << pid_ << (ended ? " ended" : " still runs")
                    << " without writing \"" << text << "\" to stderr:\n"
                    << errors();
      return false;
    }
    pollfd end{pidfd_, POLLIN, 0};
    // The poll doubles as the 10 ms pause between looks and returns early when the child ends. It
    // does not reap, so exit_ stays unset and wait still works afterwards.
    ended = ::poll(&end, 1, kLookAgainMilliseconds) > 0;  // then one last look
  }
  return true;
}

std::string ChildProcess::output() const {
  return read_file(stdout_path_);
}

std::string ChildProcess::errors() const {
  return read_file(stderr_path_);
}

// A missing file and an empty one both give an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  EXPECT_TRUE(out) << "cannot write " << path;
}

std::optional<std::string> find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // An empty entry means the current directory: a PATH of ":/bin" tries "./name", then
    // "/bin/name".
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    // X_OK also holds for directories that may be searched, hence the second test.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string describe(const std::optional<Exit>& exit) {
  if (!exit) {
    return "no end seen";
  }
  // wait sets status only for a normal exit, so without one the signal number applies.
  if (exit->status) {
    return "exit status " + std::to_string(*exit->status);
  }
  return "signal " + std::to_string(exit->signal);
}

}  // namespace whole_road

#include "platform/appkit/internal/detached_launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::internal {
namespace {

// What the children report over the status pipe; each record is written whole (far below
// PIPE_BUF), so the two children's records never interleave.
struct StatusRecord {
  enum Tag : std::int32_t { Pid = 1, ExecErrno = 2, SetupErrno = 3 };
  std::int32_t tag;
  std::int32_t value;
};

// Everything below up to execve runs in a forked child of a multi-threaded process: only
// async-signal-safe calls, no allocation.
void report(int fd, StatusRecord::Tag tag, int value) {
  const StatusRecord record{tag, value};
  while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
  }
}

void resetSignals() {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      ::sigaction(signal, &defaults, nullptr);  // fails harmlessly for reserved signals
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Marks every descriptor from `first` on close-on-exec.
void closeOnExecFrom(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
    return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = first; fd < (limit > 0 ? limit : 1024); ++fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

[[noreturn]] void runProgram(int status_fd, int error_fd, const char* path, char* const argv[],
                             char** envp) {
  resetSignals();
  // The status pipe and the standard error target move above the standard streams before those
  // are replaced; they may sit on 0, 1 or 2 when the caller runs with closed standard streams.
  const int status = ::fcntl(status_fd, F_DUPFD_CLOEXEC, 3);
  if (status < 0) {
    _exit(127);
  }
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    report(status, StatusRecord::SetupErrno, errno);
    _exit(127);
  }
  const int error_target = error_fd < 0 ? null_fd : ::fcntl(error_fd, F_DUPFD_CLOEXEC, 3);
  if (error_target < 0) {
    report(status, StatusRecord::SetupErrno, errno);
    _exit(127);
  }
  const int targets[] = {null_fd, null_fd, error_target};
  for (int stream = 0; stream <= 2; ++stream) {
    if (::dup2(targets[stream], stream) < 0) {
      report(status, StatusRecord::SetupErrno, errno);
      _exit(127);
    }
  }
  closeOnExecFrom(3);
  if (::chdir("/") != 0) {
    report(status, StatusRecord::SetupErrno, errno);
    _exit(127);
  }
  ::execve(path, argv, envp);
  report(status, StatusRecord::ExecErrno, errno);
  _exit(127);
}

// The middle child: leaves the caller's session and forks the program, reports it, and exits once
// the caller has taken hold of the program (a byte, or the end of `release_fd`), so that the
// caller reaps the middle child and the program is reparented. Until then the program cannot be
// reaped, so its process id still names it when the caller opens a pidfd for it.
[[noreturn]] void runMiddle(int status_fd, int release_fd, int error_fd, const char* path,
                            char* const argv[], char** envp) {
  if (::setsid() < 0) {
    report(status_fd, StatusRecord::SetupErrno, errno);
    _exit(1);
  }
  const pid_t program = ::fork();
  if (program < 0) {
    report(status_fd, StatusRecord::SetupErrno, errno);
    _exit(1);
  }
  if (program == 0) {
    runProgram(status_fd, error_fd, path, argv, envp);
  }
  report(status_fd, StatusRecord::Pid, program);
  char byte = 0;
  while (::read(release_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  _exit(0);
}

int openProcessDescriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Reads the children's records until the status pipe ends; once the program's id is known, takes
// a pidfd for it and releases the middle child through `release_fd`.
DetachedLaunch readStatus(int read_fd, int release_fd) {
  DetachedLaunch result;
  StatusRecord record{};
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got =
        ::read(read_fd, reinterpret_cast<char*>(&record) + filled, sizeof record - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // end of file: the middle child exited and the program ran execve or exited
    }
    filled += static_cast<std::size_t>(got);
    if (filled < sizeof record) {
      continue;
    }
    filled = 0;
    if (record.tag == StatusRecord::Pid) {
      result.pid = record.value;
      result.process = OwnedDescriptor(openProcessDescriptor(result.pid));
      const char release = 1;
      while (::write(release_fd, &release, 1) < 0 && errno == EINTR) {
      }
    } else if (result.error == 0) {
      result.outcome = record.tag == StatusRecord::ExecErrno ? DetachedLaunch::Outcome::ExecFailed
                                                             : DetachedLaunch::Outcome::SetupFailed;
      result.error = record.value;
    }
  }
  if (result.error == 0) {
    if (result.pid > 0) {
      result.outcome = DetachedLaunch::Outcome::Started;
    } else {
      result.error = ECHILD;  // the middle child died before it could report
    }
  }
  if (result.outcome != DetachedLaunch::Outcome::Started) {
    result.process = OwnedDescriptor();
  }
  return result;
}

}  // namespace

DetachedLaunch launchDetached(const std::string& executable, int standard_error,
                              const std::vector<std::string>& environment) {
  std::string argv0 = executable;
  char* const argv[] = {argv0.data(), nullptr};
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const auto& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  int status_fds[2];
  int release_fds[2];
  if (::pipe2(status_fds, O_CLOEXEC) != 0) {
    return {DetachedLaunch::Outcome::SetupFailed, -1, errno, {}};
  }
  if (::pipe2(release_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(status_fds[0]);
    ::close(status_fds[1]);
    return {DetachedLaunch::Outcome::SetupFailed, -1, error, {}};
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    for (const int fd : {status_fds[0], status_fds[1], release_fds[0], release_fds[1]}) {
      ::close(fd);
    }
    return {DetachedLaunch::Outcome::SetupFailed, -1, error, {}};
  }
  if (middle == 0) {
    ::close(status_fds[0]);
    ::close(release_fds[1]);
    runMiddle(status_fds[1], release_fds[0], standard_error, executable.c_str(), argv, envp.data());
  }
  ::close(status_fds[1]);
  ::close(release_fds[0]);
  auto result = readStatus(status_fds[0], release_fds[1]);
  ::close(status_fds[0]);
  ::close(release_fds[1]);
  int ignored = 0;
  while (::waitpid(middle, &ignored, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace platform::internal

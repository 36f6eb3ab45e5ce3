/*
 * Makes one process the sole holder of a socket path through an flock on a file beside it, and
 * lets another process find and signal that holder. acquire opens and checks the lock file, then
 * loops between trying the lock and probing the socket until it owns the one or gives up. The
 * winner's process ID goes into the file, where holder_of reads it back; signal_desktop asks
 * holder_of again just before it signals. The open descriptor is the lock, so whoever owns the
 * descriptor owns the endpoint.
 */
#include "apps/quorvalin_desktop/server/instance_lock.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/vault/ownership.hpp"
#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"

namespace quorvalin_desktop {
namespace {

// How long a desktop that finds the lock held keeps looking: far longer than a holder takes from
// its lock to its listening socket, or from removing its socket to its end.
constexpr std::chrono::seconds kSettleLimit{3};
constexpr std::chrono::milliseconds kLookAgainPause{10};

// "/run/a.sock" gives "/run", "/a.sock" gives "/" and a bare "a.sock" gives ".".
std::string directory_of(const std::string& path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos) {
    return ".";
  }
  return last == 0 ? "/" : path.substr(0, last);
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Whether a server accepts connections on the socket at `path` (without waiting for it).
bool answers(const std::string& path) {
  sockaddr_un address{};
  // The path needs room for its terminating zero, so one that exactly fills sun_path is already
  // too long.
  if (path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // A non-blocking connect on a Unix socket fails with EAGAIN when the listener's backlog is full,
  // which still proves that someone is listening.
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
      errno == EAGAIN;
  ::close(fd);
  return connected;
}

int open_lock_file(const std::string& lock_path) {
  // No O_TRUNC: a desktop that loses the race must not wipe the holder's process ID. O_NOFOLLOW
  // refuses a symbolic link at this path, and the ownership check below uses fstat, so it judges
  // the very file that was opened.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw_errno("cannot open the instance lock " + lock_path);
  }
  struct stat metadata {};
  std::optional<std::string> problem;
  if (::fstat(fd, &metadata) != 0) {
    problem = "cannot look at the instance lock " + lock_path + ": " + std::strerror(errno);
  } else {
    problem = unsafe_ownership(lock_path, metadata);
  }
  if (problem) {
    ::close(fd);
    throw VaultError(*problem);
  }
  return fd;
}

}  // namespace

std::variant<InstanceLock, InstanceLock::Held> InstanceLock::acquire(
    const std::string& socket_path) {
  require_private_directory(directory_of(socket_path));
  const std::string lock_path = socket_path + ".lock";
  const int fd = open_lock_file(lock_path);
  const auto give_up = std::chrono::steady_clock::now() + kSettleLimit;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      // Written only under the lock. A reader that comes between the truncation and the write
      // finds an empty file and reports no holder.
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // close may overwrite errno, which throw_errno reads for its message.
        const int error = errno;
        ::close(fd);
        errno = error;
        throw_errno("cannot write to " + lock_path);
      }
      return InstanceLock(lock_path, fd);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      errno = error;
      throw_errno("cannot lock " + lock_path);
    }
    const bool answering = answers(socket_path);
    // The deadline is checked after a try and a probe, so both happen at least once.
    if (answering || std::chrono::steady_clock::now() >= give_up) {
      ::close(fd);
      return Held{lock_path, answering};
    }
    std::this_thread::sleep_for(kLookAgainPause);
  }
}

std::optional<pid_t> InstanceLock::holder_of(const std::string& socket_path) {
  const std::string lock_path = socket_path + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<pid_t> holder;
  // At most 31 bytes are read into the zeroed 32, so strtol always meets a terminator.
  char text[32] = {};
  struct stat metadata {};
  // Only a lock file of this user's, and only while someone holds it.
  if (::fstat(fd, &metadata) == 0 && !unsafe_ownership(lock_path, metadata) &&
      ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
      ::pread(fd, text, sizeof text - 1, 0) > 0) {
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // The newline marks a complete number: "4711\n" is accepted, "4711" alone is not.
    if (pid > 0 && end != text && *end == '\n') {
      holder = static_cast<pid_t>(pid);
    }
  }
  ::close(fd);
  return holder;
}

std::optional<std::string> signal_desktop(pid_t pid, const std::string& socket_path, int signal) {
  // Opened before the checks: if the process ends during them and its number is reused, the pidfd
  // still refers to the old process and the send fails.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    return "process " + std::to_string(pid) + " is gone";
  }
  std::optional<std::string> problem;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat metadata {};
  std::error_code error;
  const std::string exe = std::filesystem::read_symlink(proc + "/exe", error).filename().native();
  if (::stat(proc.c_str(), &metadata) != 0 || metadata.st_uid != ::geteuid()) {
    problem = "process " + std::to_string(pid) + " is not this user's";
  } else if (error || exe != "quorvalin-desktop") {
    problem = "process " + std::to_string(pid) + " is not a quorvalin-desktop";
  } else if (InstanceLock::holder_of(socket_path) != pid) {
    problem = "process " + std::to_string(pid) + " no longer serves " + socket_path;
  } else if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0) {
    problem = "cannot signal process " + std::to_string(pid) + ": " + std::strerror(errno);
  }
  ::close(pidfd);
  return problem;
}

// The source keeps -1, so its destructor does not close the descriptor and drop the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// The lock file stays on disk: removing it could let two desktops lock different files under the
// same name.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace quorvalin_desktop

#pragma once
// One desktop per endpoint: before it binds a socket, a desktop takes an exclusive lock on the
// file "<socket path>.lock" beside it (in the application group's container by default). The
// lock is the kernel's (flock), so it goes with the process however that ends, and a lock file
// left behind is harmless.
//
// A desktop that finds the lock held leaves the endpoint to its holder. Since the holder may be
// between taking the lock and listening, or between removing its socket and ending, the second
// one looks again for a moment: it serves if the lock comes free, and it yields once a server
// answers on the socket (or when the moment has passed).
//
// The holder writes its process ID into the lock file, so that `quorvalin-desktop lock` can find
// the running desktop (holder_of, then signal_desktop, which checks that the process is this
// user's desktop before it signals it).

#include <optional>
#include <string>
#include <variant>

#include <sys/types.h>

namespace quorvalin_desktop {

class InstanceLock {
 public:
  // Another desktop holds the lock of this endpoint.
  struct Held {
    std::string lock_path;
    bool answering;  // a server answered on the socket
  };

  // Takes the lock of the endpoint at `socket_path`, creating its file owner-only. Throws
  // VaultError when the directory or the lock file is not the user's alone (ownership.hpp), and
  // std::runtime_error when the file cannot be opened or locked.
  static std::variant<InstanceLock, Held> acquire(const std::string& socket_path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // releases the lock

  const std::string& path() const { return path_; }

  // The process ID that the holder of the endpoint's lock wrote; nullopt when nobody holds it.
  static std::optional<pid_t> holder_of(const std::string& socket_path);

 private:
  InstanceLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

// Sends `signal` to `pid` once it is sure that the process is a quorvalin-desktop of this user
// that still holds the lock of `socket_path` (through a pidfd, so that a process ID used again
// meanwhile is never signalled). What is wrong otherwise, as a sentence.
std::optional<std::string> signal_desktop(pid_t pid, const std::string& socket_path, int signal);

}  // namespace quorvalin_desktop

#pragma once
// When a launched application has finished launching: the readiness protocol of Linux service
// managers, played by the workspace for each launch. The workspace binds a datagram socket of its
// own, hands its address to the program in NOTIFY_SOCKET, and waits for the program to send
// "READY=1" (as sd_notify does), for the program to exit, or for a bound to pass.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/export.hpp"

namespace platform::internal {

// A descriptor this object closes.
class PLATFORM_EXPORT OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The variable a launched program finds the readiness socket in.
inline constexpr const char* kNotifySocketVariable = "NOTIFY_SOCKET";

// This process's environment for a launched program: every entry but NOTIFY_SOCKET (the
// launcher's own service manager is not the program's), then NOTIFY_SOCKET=`notify_address`
// when there is one.
PLATFORM_EXPORT std::vector<std::string> launchEnvironment(
    const std::optional<std::string>& notify_address);

class PLATFORM_EXPORT LaunchReadiness {
 public:
  enum class Outcome {
    Ready,     // the program sent READY=1
    Exited,    // the program ended first
    TimedOut,  // the bound passed first
    Stopped,   // `stop` became readable first
  };

  // A socket in the abstract namespace with a name the kernel picks, which takes the sender's
  // credentials with each datagram. Nothing, with errno set, when it cannot be made.
  static std::optional<LaunchReadiness> open();

  // The address as NOTIFY_SOCKET spells it: "@" and the abstract name.
  const std::string& address() const { return address_; }

  // Waits until the program `pid` sends "READY=1" here (a line of a datagram; datagrams from any
  // other process or user are ignored), until `process` (a pidfd of it) reports its exit, until
  // `bound` has passed, or until `stop` (-1: none) is readable, whichever comes first.
  Outcome await(pid_t pid, int process, std::chrono::milliseconds bound, int stop) const;

 private:
  LaunchReadiness(OwnedDescriptor socket, std::string address)
      : socket_(std::move(socket)), address_(std::move(address)) {}

  // Reads the waiting datagrams; true when one of them is the program's READY=1.
  bool readReady(pid_t pid) const;

  OwnedDescriptor socket_;
  std::string address_;
};

}  // namespace platform::internal

#pragma once
// A readiness socket of a test's own, as a service manager has one: a datagram socket with an
// abstract name the kernel picks, whose address a program finds in NOTIFY_SOCKET and where it
// says READY=1 (sd_notify).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "testing/wait.hpp"

namespace test_support {

class NotifySocket {
 public:
  NotifySocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Binding with the family alone asks for a fresh abstract name.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)) != 0) {
      return;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        length > sizeof(sa_family_t) + 1) {
      address_ = "@" + std::string(address.sun_path + 1, length - sizeof(sa_family_t) - 1);
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // "@name", as NOTIFY_SOCKET spells it; empty when the socket could not be made.
  const std::string& address() const { return address_; }

  // The next datagram's text; nothing after `limit` (zero: only one already waiting).
  std::optional<std::string> next(std::chrono::milliseconds limit = kLimit) const {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) {
      return std::nullopt;
    }
    char message[512];
    const auto got = ::recv(fd_, message, sizeof message, MSG_DONTWAIT);
    if (got < 0) {
      return std::nullopt;
    }
    return std::string(message, static_cast<std::size_t>(got));
  }

  // True once a READY=1 arrived (other datagrams are skipped), false after `limit`.
  bool wait_ready(std::chrono::milliseconds limit = kLimit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      const auto message = next(left);
      if (!message) {
        return false;
      }
      if (*message == "READY=1") {
        return true;
      }
    }
  }

 private:
  int fd_;
  std::string address_;
};

}  // namespace test_support

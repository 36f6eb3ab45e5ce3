/*
 * Implements the launcher's end of the readiness handshake. open() binds a non-blocking datagram
 * socket and turns its name into an address, launchEnvironment() puts that address into the
 * program's environment, and await() polls the socket beside the process descriptor and an
 * optional stop descriptor. The socket has to exist before the program starts, because the address
 * travels in its environment. await() leaves recognising the message to readReady(), which
 * consumes what it reads, so a datagram rejected for one pid is gone for later waits.
 */
#include "platform/appkit/internal/launch_readiness.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace platform::internal {

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

std::vector<std::string> launchEnvironment(const std::optional<std::string>& notify_address) {
  const std::string prefix = std::string(kNotifySocketVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The prefix ends in "=", so a variable whose name merely begins with NOTIFY_SOCKET is kept.
    if (!std::string_view(*entry).starts_with(prefix)) {
      environment.emplace_back(*entry);
    }
  }
  if (notify_address) {
    environment.push_back(prefix + *notify_address);
  }
  return environment;
}

namespace {

// True when `message`, newline-separated assignments as sd_notify sends them, holds READY=1.
bool saysReady(std::string_view message) {
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    if (message.substr(0, end) == "READY=1") {
      return true;
    }
    // A last line without a newline empties the view and ends the loop. "STATUS=x\nREADY=1"
    // matches on the second round.
    message = end == std::string_view::npos ? std::string_view{} : message.substr(end + 1);
  }
  return false;
}

}  // namespace

std::optional<LaunchReadiness> LaunchReadiness::open() {
  OwnedDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    return std::nullopt;
  }
  const int on = 1;
  // Without this option no credentials arrive, and readReady() would skip every datagram.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    return std::nullopt;
  }
  // Binding with the family alone asks the kernel for a fresh abstract name.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(sa_family_t)) != 0) {
    return std::nullopt;
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      length <= offsetof(sockaddr_un, sun_path) + 1 || address.sun_path[0] != '\0') {
    errno = errno == 0 ? EADDRNOTAVAIL : errno;
    return std::nullopt;
  }
  // Abstract names are not NUL-terminated, so the returned length alone bounds them: for a
  // five-character name, 8 - 2 - 1 = 5.
  const std::size_t name_length = length - offsetof(sockaddr_un, sun_path) - 1;
  return LaunchReadiness(std::move(socket), "@" + std::string(address.sun_path + 1, name_length));
}

bool LaunchReadiness::readReady(pid_t pid) const {
  for (;;) {
    char data[4096];
    iovec vector{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket_.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;  // nothing more waiting
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET ||
        header->cmsg_type != SCM_CREDENTIALS || header->cmsg_len != CMSG_LEN(sizeof(ucred))) {
      continue;
    }
    ucred sender{};
    std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
    // The pid must match exactly, so even a child of the program cannot report readiness for it.
    if (sender.pid == pid && sender.uid == ::geteuid() &&
        saysReady(std::string_view(data, static_cast<std::size_t>(got)))) {
      return true;
    }
  }
}

LaunchReadiness::Outcome LaunchReadiness::await(pid_t pid, int process,
                                                std::chrono::milliseconds bound, int stop) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + bound;
  for (;;) {
    // Recomputed each round, so ignored datagrams and interrupted polls do not extend the bound.
    // Rounding up makes 0.4 ms left wait 1 ms instead of counting as passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return Outcome::TimedOut;
    }
    pollfd watched[] = {{socket_.get(), POLLIN, 0}, {process, POLLIN, 0}, {stop, POLLIN, 0}};
    const int count = ::poll(watched, stop >= 0 ? 3 : 2, static_cast<int>(left));
    if (count < 0 && errno != EINTR) {
      return Outcome::TimedOut;  // cannot wait: as if the bound had passed
    }
    // A READY=1 sent just before the exit still counts: the socket is read first.
    if ((watched[0].revents & POLLIN) != 0 && readReady(pid)) {
      return Outcome::Ready;
    }
    if (watched[1].revents != 0) {
      // The program may have sent READY=1 and exited after the socket was read above, so a second
      // read decides between the two outcomes.
      return readReady(pid) ? Outcome::Ready : Outcome::Exited;
    }
    // Tested last, so readiness or an exit seen in the same round wins over a stop.
    if (stop >= 0 && watched[2].revents != 0) {
      return Outcome::Stopped;
    }
  }
}

}  // namespace platform::internal

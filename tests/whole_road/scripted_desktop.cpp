/*
 * Serves one Unix-socket client at a time on a background thread while a test plays the desktop's
 * side by hand. The constructor binds the socket and starts run(), which hands each accepted
 * connection to serve(); take_frames() cuts the incoming bytes into messages, logs them and queues
 * those with a nonzero sequence number for next_request(). The connection descriptor, the log and
 * the queue are shared under one mutex, and a pipe carries the stop signal from the destructor to
 * both poll loops.
 */
#include "tests/whole_road/scripted_desktop.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace whole_road {
namespace {

constexpr std::size_t kHeaderSize = 4;

// Needs at least kHeaderSize bytes in the buffer. The lowest byte comes first: 05 01 00 00 gives 5
// + 1 * 256 = 261. The cast through unsigned char keeps bytes from 0x80 up from being
// sign-extended into the higher bits.
std::uint32_t read_length(const std::string& buffer) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
  }
  return length;
}

// The message's sequenceNumber; 0 (one-way) when it has none.
std::uint32_t sequence_number(const std::string& message) {
  constexpr std::string_view kKey = "\"sequenceNumber\":";
  const std::size_t at = message.find(kKey);
  if (at == std::string::npos) {
    return 0;
  }
  // strtoul stops at the first character that is not a digit, so `"sequenceNumber":12,` gives 12.
  return static_cast<std::uint32_t>(std::strtoul(message.c_str() + at + kKey.size(), nullptr, 10));
}

}  // namespace

std::string frame_header(std::uint32_t length) {
  std::string header(kHeaderSize, '\0');
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return header;
}

std::string frame(std::string_view payload) {
  return frame_header(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

ScriptedDesktop::ScriptedDesktop(std::string socket_path) : socket_path_(std::move(socket_path)) {
  int wake[2];
  // The thread starts only when both calls succeed; otherwise thread_ stays unjoinable and the
  // destructor skips the wake-up and the join.
  if (!listen() || ::pipe2(wake, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "the scripted desktop cannot listen at " << socket_path_ << ": "
                  << std::strerror(errno);
    return;
  }
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  thread_ = std::thread([this] { run(); });
}

bool ScriptedDesktop::listen() {
  namespace fs = std::filesystem;
  const fs::path directory = fs::path(socket_path_).parent_path();
  std::error_code error;
  fs::create_directories(directory, error);
  fs::permissions(directory, fs::perms::owner_all, error);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must both fit. errno is set by hand because the constructor
  // prints it.
  if (socket_path_.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  // bind refuses a path that already exists, so a socket file left behind is unlinked before it.
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(socket_path_.c_str());
  return listener_ >= 0 &&
         ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(listener_, 16) == 0;
}

ScriptedDesktop::~ScriptedDesktop() {
  if (thread_.joinable()) {
    const char stop = 's';
    // Nobody reads this byte, so the pipe stays readable and the one write ends the poll in
    // serve() and then the one in run().
    EXPECT_EQ(::write(wake_write_, &stop, 1), 1);
    thread_.join();
  }
  for (const int fd : {listener_, wake_read_, wake_write_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  ::unlink(socket_path_.c_str());
}

std::optional<ScriptedDesktop::Request> ScriptedDesktop::next_request(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers a request queued before the call as well as spurious wake-ups.
  if (!arrived_.wait_for(lock, limit, [this] { return !requests_.empty(); })) {
    ADD_FAILURE() << "no request reached the scripted desktop within " << limit.count() << " s";
    return std::nullopt;
  }
  Request request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

bool ScriptedDesktop::write(std::string_view bytes) {
  int fd = -1;
  {
    // A copy of the descriptor, so that a write blocked on a full socket holds no lock.
    std::lock_guard lock(mutex_);
    // The duplicate also stays valid if the serving thread closes its own descriptor in the
    // meantime.
    fd = connection_ >= 0 ? ::fcntl(connection_, F_DUPFD_CLOEXEC, 0) : -1;
  }
  bool complete = fd >= 0;
  while (complete && !bytes.empty()) {
    // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a closed peer
    // would raise SIGPIPE and end the test process.
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    complete = written > 0;  // else the extension has closed its end
    if (complete) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return complete;
}

void ScriptedDesktop::close_connection() {
  std::lock_guard lock(mutex_);
  if (connection_ >= 0) {
    ::shutdown(connection_, SHUT_RDWR);  // the serving thread then reads the end and closes it
  }
}

std::vector<std::string> ScriptedDesktop::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedDesktop::run() {
  while (true) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Checked before accepting, so a client still waiting at shutdown is not served.
    if (fds[1].revents != 0) {
      return;
    }
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      serve(connection);
    }
  }
}

void ScriptedDesktop::serve(int connection) {
  {
    std::lock_guard lock(mutex_);
    connection_ = connection;
  }
  // Both start afresh with each connection: a half-received frame is dropped with its connection,
  // and the next one's first frame counts as its announcement.
  std::string buffer;
  bool announced = false;
  while (true) {
    pollfd fds[] = {{connection, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0 || fds[1].revents != 0) {
      break;
    }
    char chunk[65536];
    const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // the extension or close_connection ended it
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    take_frames(buffer, announced);
  }
  // Resetting and closing under one lock keeps write() and close_connection() from using a
  // descriptor number that is already closed.
  std::lock_guard lock(mutex_);
  connection_ = -1;
  ::close(connection);
}

void ScriptedDesktop::take_frames(std::string& buffer, bool& announced) {
  // One read may bring several frames or part of one. Nine buffered bytes hold a whole frame of
  // length 5; with length 6 they wait for more.
  while (buffer.size() >= kHeaderSize && buffer.size() - kHeaderSize >= read_length(buffer)) {
    std::string text = buffer.substr(kHeaderSize, read_length(buffer));
    buffer.erase(0, kHeaderSize + text.size());
    // A connection's first frame is logged but not queued, even if it carries a sequence number.
    const std::uint32_t number = announced ? sequence_number(text) : 0;
    announced = true;
    std::lock_guard lock(mutex_);
    // The log takes a copy first, because the queue then moves the text away.
    received_.push_back(text);
    if (number != 0) {
      requests_.push_back({number, std::move(text)});
      arrived_.notify_all();
    }
  }
}

}  // namespace whole_road

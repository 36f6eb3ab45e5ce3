#pragma once
// Test helpers for the provider client: a raw desktop-side peer on a real Unix socket, and
// callbacks that record what reaches them.
//
// The peer speaks the frame format directly (4-byte little-endian length, then the payload) so
// that tests see the client's exact bytes and control exactly when anything is read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "autofill_provider/result_callback.hpp"
#include "testing/temporary_directory.hpp"

namespace autofill_provider::testing {

inline constexpr int kWaitMs = 10'000;

// A listening socket in a fresh short temporary directory, with at most one accepted client.
class TestPeer {
 public:
  TestPeer() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("bind/listen failed");
    }
  }
  ~TestPeer() {
    close_connection();
    ::close(listener_);
  }
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  const std::string& path() const { return path_; }
  // A path in the same directory where nothing listens.
  std::string missing_path() const { return directory_.file("s.none"); }

  // Accepts the client and returns its first frame (the announcement).
  std::string accept() {
    wait_readable(listener_);
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) {
      throw std::runtime_error("accept failed");
    }
    auto announcement = read_frame();
    if (!announcement) {
      throw std::runtime_error("client closed before announcing itself");
    }
    return *announcement;
  }

  // The next frame's payload, or nullopt when the client closed the stream.
  std::optional<std::string> read_frame() {
    unsigned char header[4];
    if (!read_exactly(header, sizeof header)) {
      return std::nullopt;
    }
    const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) |
                                 (static_cast<std::uint32_t>(header[3]) << 24);
    std::string payload(length, '\0');
    if (!read_exactly(payload.data(), length)) {
      throw std::runtime_error("stream ended inside a frame");
    }
    return payload;
  }

  void write_frame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    for (int shift = 0; shift < 32; shift += 8) {
      frame.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    frame.append(payload);
    write_raw(frame);
  }

  void write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        throw std::runtime_error("send failed");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void close_connection() {
    if (connection_ >= 0) {
      ::close(connection_);
      connection_ = -1;
    }
  }

 private:
  static void wait_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kWaitMs) != 1) {
      throw std::runtime_error("timed out waiting for the client");
    }
  }

  bool read_exactly(void* into, std::size_t size) {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
      wait_readable(connection_);
      const ssize_t n = ::recv(connection_, bytes + done, size - done, 0);
      if (n == 0 && done == 0) {
        return false;
      }
      if (n <= 0) {
        throw std::runtime_error("stream ended inside a read");
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  test_support::TemporaryDirectory directory_;
  std::string path_ = directory_.file("s.af");
  int listener_ = -1;
  int connection_ = -1;
};

// Records every result it receives; tests wait for the first one.
template <class Response>
class RecordingCallback final : public ResultCallback<Response> {
 public:
  using Result = std::variant<Response, QuorvalinError>;

  void on_complete(Response response) override { record(std::move(response)); }
  void on_error(QuorvalinError error) override { record(std::move(error)); }

  // Waits for the first result; throws after the limit.
  Result wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return !results_.empty(); })) {
      throw std::runtime_error("no result arrived");
    }
    return results_.front();
  }

  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  void record(Result result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
};

}  // namespace autofill_provider::testing

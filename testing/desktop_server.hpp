#pragma once
// The desktop side of the IPC for tests: a harness that runs the real Server on an io_context of
// its own thread and collects every consumer event, the library's own client run the same way,
// and a blocking raw-socket client that can misbehave at the byte level. Every read and wait gives
// up after kLimit.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/ipc/async/channel.hpp"
#include "core/ipc/client.hpp"
#include "core/ipc/server.hpp"
#include "core/ipc/wire/announcement.hpp"
#include "core/ipc/wire/frame_codec.hpp"
#include "testing/wait.hpp"

namespace desktop_core::ipc::server {

// For test failure messages.
inline std::ostream& operator<<(std::ostream& out, const Message& m) {
  static constexpr const char* kKinds[] = {"Connected", "Disconnected", "Message"};
  out << "{" << m.client_id << ", " << kKinds[static_cast<int>(m.kind)] << ", ";
  return out << (m.message ? "\"" + *m.message + "\"" : "absent") << "}";
}

}  // namespace desktop_core::ipc::server

namespace test_support {

using desktop_core::ipc::ClientAnnouncement;
using desktop_core::ipc::FrameDecoder;
using desktop_core::ipc::make_channel;
using desktop_core::ipc::Receiver;
using desktop_core::ipc::Sender;
using desktop_core::ipc::server::Message;
using desktop_core::ipc::server::MessageKind;
using desktop_core::ipc::server::Server;
using desktop_core::ipc::server::ServerOptions;
using desktop_core::ipc::server::StartResult;
namespace client = desktop_core::ipc::client;

// Leaves a socket file at `path` that nobody listens on, as a server that died would.
inline void leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::close(fd);
  if (bound != 0) {
    throw std::runtime_error("bind failed: " + std::string(std::strerror(errno)));
  }
}

// A blocking client socket that speaks the frame format by hand. Reads give up after kLimit.
class RawClient {
 public:
  enum class Read { Frame, End, Error };
  struct Received {
    Read kind;
    std::string payload;
  };

  // An unconnected socket; `connect` comes later.
  RawClient() : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    timeval limit{static_cast<time_t>(kLimit.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  explicit RawClient(const std::string& path) : RawClient() { connect(path); }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Needs no new descriptor: works even when the process has none left.
  bool connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    return connected_;
  }

  bool connected() const { return connected_; }

  bool write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool write_frame(std::string_view payload) {
    std::string frame;
    desktop_core::ipc::encode_frame(payload, frame);
    return write_raw(frame);
  }

  Received read_frame() {
    while (true) {
      const FrameDecoder::Next next = decoder_.next();
      if (next.status == FrameDecoder::Status::Frame) {
        return {Read::Frame, std::string(next.bytes)};
      }
      if (next.status == FrameDecoder::Status::Error) {
        return {Read::Error, std::string(next.bytes)};
      }
      const std::span<char> room = decoder_.prepare(4096);
      const ssize_t n = ::recv(fd_, room.data(), room.size(), 0);
      if (n == 0) {
        return {Read::End, {}};
      }
      if (n < 0) {
        return {Read::Error, std::strerror(errno)};
      }
      decoder_.commit(static_cast<std::size_t>(n));
    }
  }

  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  // From now on the server's writes to us fail, while our side of the stream stays open.
  void shutdown_read() { ::shutdown(fd_, SHUT_RD); }
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  FrameDecoder decoder_;
};

// A Server on an io_context run by a thread of its own, with every consumer event collected.
class ServerHarness {
 public:
  explicit ServerHarness(std::vector<std::string> paths, ServerOptions options = {}) {
    auto [sender, receiver] = make_channel<Message>(32);
    StartResult started = Server::start(context_.get_executor(), std::move(paths), sender, options);
    if (!started.server) {
      throw std::runtime_error("start failed: " + started.error);
    }
    server_.emplace(std::move(*started.server));
    sender.reset();
    asio::co_spawn(context_, collect(std::move(receiver)), asio::detached);
    runner_ = std::thread([this] {
      context_.run();
      ran_out_.set_value();
    });
  }
  ~ServerHarness() {
    stop();
    if (!wait_finished()) {
      context_.stop();  // a task hung: let the test fail rather than hang
    }
    runner_.join();
  }
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  Server& server() { return *server_; }
  Inbox<Message>& events() { return events_; }

  void stop() {
    if (server_) {
      server_->stop();
    }
  }
  void release() { server_.reset(); }

  // True once every task has ended: the io_context ran out of work.
  bool wait_finished(std::chrono::milliseconds limit = kLimit) {
    return finished_.wait_for(limit) == std::future_status::ready;
  }

  // Holds the server's thread until the returned promise is set, so that nothing the server
  // owns can move meanwhile. Returns once the thread is held.
  std::promise<void> hold_thread() {
    std::promise<void> release;
    std::promise<void> held;
    asio::post(context_, [&held, gate = release.get_future()]() mutable {
      held.set_value();
      gate.wait();
    });
    held.get_future().wait();
    return release;
  }

 private:
  asio::awaitable<void> collect(Receiver<Message> receiver) {
    while (auto message = co_await receiver.async_receive()) {
      events_.push(std::move(*message));
    }
    events_.close();  // every sender is gone: no server task is left
  }

  asio::io_context context_{1};
  std::optional<Server> server_;
  Inbox<Message> events_;
  std::promise<void> ran_out_;
  std::shared_future<void> finished_ = ran_out_.get_future().share();
  std::thread runner_;
};

// The library's own client on an io_context of its own thread: what the client puts into its
// incoming channel is collected, and `send` feeds its outgoing channel.
class RealClient {
 public:
  RealClient(std::string path, ClientAnnouncement announcement) {
    auto [incoming_tx, incoming_rx] = make_channel<std::string>(32);
    auto [outgoing_tx, outgoing_rx] = make_channel<std::string>(32);
    outgoing_ = std::move(outgoing_tx);
    asio::co_spawn(context_,
                   client::run_connection(std::move(path), std::move(announcement),
                                          std::move(incoming_tx), std::move(outgoing_rx)),
                   [this](std::exception_ptr, std::optional<std::string> error) {
                     result_.set_value(std::move(error));
                   });
    asio::co_spawn(context_, collect(std::move(incoming_rx)), asio::detached);
    runner_ = std::thread([this] { context_.run(); });
  }
  ~RealClient() {
    outgoing_.reset();  // the orderly end
    runner_.join();
  }
  RealClient(const RealClient&) = delete;
  RealClient& operator=(const RealClient&) = delete;

  void send(std::string text) { outgoing_.blocking_send(std::move(text)); }
  Inbox<std::string>& incoming() { return incoming_; }
  // Waits until the client has delivered {"command":"connected"}.
  bool await_connected() { return incoming_.next() == std::string(client::kConnectedCommand); }

 private:
  asio::awaitable<void> collect(Receiver<std::string> receiver) {
    while (auto text = co_await receiver.async_receive()) {
      incoming_.push(std::move(*text));
    }
    incoming_.close();
  }

  asio::io_context context_{1};
  Sender<std::string> outgoing_;
  Inbox<std::string> incoming_;
  std::promise<std::optional<std::string>> result_;
  std::thread runner_;
};

// Whether the server closed the connection: an end of stream, or a reset when it closed with our
// bytes unread.
inline bool dropped(const RawClient::Received& got) {
  return got.kind == RawClient::Read::End ||
         (got.kind == RawClient::Read::Error && got.payload == std::strerror(ECONNRESET));
}

inline Message connected(std::uint32_t id, std::string text) {
  return {id, MessageKind::Connected, std::move(text)};
}
inline Message received(std::uint32_t id, std::string text) {
  return {id, MessageKind::Message, std::move(text)};
}
inline Message disconnected(std::uint32_t id) {
  return {id, MessageKind::Disconnected, {}};
}

}  // namespace test_support

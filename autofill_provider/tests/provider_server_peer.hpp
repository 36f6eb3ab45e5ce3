#pragma once
// The desktop side played by the real IPC server: one Server on its own thread, listening in a
// fresh short temporary directory, driven by the test through its consumer queue and send_to.
// Offers the same operations as TestPeer, for a single client.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <stdlib.h>
#include <unistd.h>

#include "autofill_provider/tests/provider_test_peer.hpp"
#include "core/ipc/server.hpp"

namespace autofill_provider::testing {

class ServerPeer {
 public:
  ServerPeer() {
    char dir[] = "/tmp/qvXXXXXX";
    if (mkdtemp(dir) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = dir;
    path_ = dir_ + "/s.af";
    auto [sender, receiver] =
        desktop_core::ipc::make_channel<desktop_core::ipc::server::Message>(32);
    events_ = std::move(receiver);
    auto started = desktop_core::ipc::server::Server::start(runtime_.get_executor(), {path_},
                                                            std::move(sender));
    if (!started.server) {
      throw std::runtime_error("server did not start: " + started.error);
    }
    server_.emplace(std::move(*started.server));
    thread_ = std::thread([this] { runtime_.run(); });
  }
  ~ServerPeer() {
    // Releasing the server raises its cancellation signal; its tasks then end on their own and
    // the runtime runs out of work.
    server_.reset();
    work_.reset();
    thread_.join();
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  ServerPeer(const ServerPeer&) = delete;
  ServerPeer& operator=(const ServerPeer&) = delete;

  const std::string& path() const { return path_; }
  std::string missing_path() const { return dir_ + "/s.none"; }

  // Waits for the client to connect and returns its announcement as the server read it.
  std::string accept() {
    const auto event = next_event();
    if (event.kind != desktop_core::ipc::server::MessageKind::Connected) {
      throw std::runtime_error("expected a connection");
    }
    client_id_ = event.client_id;
    return event.message.value_or("");
  }

  // The next text the client sent, or nullopt once it has disconnected.
  std::optional<std::string> read_frame() {
    const auto event = next_event();
    if (event.kind == desktop_core::ipc::server::MessageKind::Disconnected) {
      return std::nullopt;
    }
    return event.message;
  }

  // Sends `text` to the client, waiting while its queue is full.
  void write_frame(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (auto error = server_->send_to(client_id_, std::string(text))) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("send_to kept failing: " + *error);
      }
      std::this_thread::yield();
    }
  }

  // Ends every connection (the server stops).
  void close_connection() { server_->stop(); }

 private:
  desktop_core::ipc::server::Message next_event() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (true) {
      if (auto event = events_.try_receive()) {
        return std::move(*event);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("no event from the server");
      }
      std::this_thread::yield();
    }
  }

  std::string dir_;
  std::string path_;
  asio::io_context runtime_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_{runtime_.get_executor()};
  desktop_core::ipc::Receiver<desktop_core::ipc::server::Message> events_;
  std::optional<desktop_core::ipc::server::Server> server_;
  std::thread thread_;
  std::uint32_t client_id_ = 0;
};

}  // namespace autofill_provider::testing

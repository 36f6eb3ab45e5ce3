#pragma once
// The desktop side played by the real IPC server (test_support::ServerHarness: one Server on its
// own thread), listening in a fresh short temporary directory, driven by the test through its
// consumer events and send_to.
// Offers the same operations as TestPeer, for a single client.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "autofill_provider/tests/provider_test_peer.hpp"
#include "core/ipc/server.hpp"
#include "testing/desktop_server.hpp"
#include "testing/temporary_directory.hpp"

namespace autofill_provider::testing {

class ServerPeer {
 public:
  ServerPeer() = default;
  ServerPeer(const ServerPeer&) = delete;
  ServerPeer& operator=(const ServerPeer&) = delete;

  const std::string& path() const { return path_; }
  std::string missing_path() const { return directory_.file("s.none"); }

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
    while (auto error = server_.server().send_to(client_id_, std::string(text))) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("send_to kept failing: " + *error);
      }
      std::this_thread::yield();
    }
  }

  // Ends every connection (the server stops).
  void close_connection() { server_.stop(); }

 private:
  desktop_core::ipc::server::Message next_event() {
    auto event = server_.events().next(std::chrono::milliseconds(kWaitMs));
    if (!event) {
      throw std::runtime_error("no event from the server");
    }
    return std::move(*event);
  }

  test_support::TemporaryDirectory directory_;
  std::string path_ = directory_.file("s.af");
  test_support::ServerHarness server_{{path_}};
  std::uint32_t client_id_ = 0;
};

}  // namespace autofill_provider::testing

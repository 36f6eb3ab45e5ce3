#pragma once
// One accepted client connection, from its announcement to its end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/ipc/async/broadcast.hpp"
#include "core/ipc/async/channel.hpp"
#include "core/ipc/internal/server_shared.hpp"
#include "core/ipc/server_message.hpp"

namespace desktop_core::ipc::server {

struct ConnectionContext {
  std::shared_ptr<ServerShared> shared;
  Sender<Message> consumer;
  BroadcastSubscription broadcast;  // taken when the connection was accepted
  std::uint32_t client_id = 0;
};

// Runs the connection on the socket's executor (single-threaded) until it ends. A connection
// that has not announced itself within the server's announcement limit is dropped (logged, like
// any refused announcement). Once announced, the connection is registered and delivers Connected;
// however it ends, it removes its own registry entry, and it delivers exactly one Disconnected
// unless the consumer is gone, the server is stopping (cancelled or released), or a later
// connection with the same number replaced its entry (that one's Connected stands for it in the
// consumer's view).
//
// Completes with nullopt when it ended in one of the orderly ways, otherwise with the error's
// display text for the caller to log. Either way the socket is closed and every source of the
// connection has stopped when it completes.
asio::awaitable<std::optional<std::string>> run_connection(
    asio::local::stream_protocol::socket socket, ConnectionContext context);

}  // namespace desktop_core::ipc::server

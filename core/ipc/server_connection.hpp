#pragma once
// One accepted client connection, from its announcement to its end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/ipc/broadcast.hpp"
#include "core/ipc/channel.hpp"
#include "core/ipc/server_message.hpp"
#include "core/ipc/server_shared.hpp"

namespace desktop_core::ipc::server {

struct ConnectionContext {
  std::shared_ptr<ServerShared> shared;
  Sender<Message> consumer;
  BroadcastSubscription broadcast;  // taken when the connection was accepted
  std::uint32_t client_id = 0;
};

// Runs the connection on the socket's executor (single-threaded) until it ends. nullopt when it
// ended in one of the orderly ways (its registry entry, if any, is removed); otherwise the error's
// display text, for the caller to log (the registry entry, if any, is kept). Either way the
// socket is closed and every source of the connection has stopped when it completes.
asio::awaitable<std::optional<std::string>> run_connection(
    asio::local::stream_protocol::socket socket, ConnectionContext context);

}  // namespace desktop_core::ipc::server

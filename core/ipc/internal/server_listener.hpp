#pragma once
// One listening socket's accept loop.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/ipc/async/broadcast.hpp"
#include "core/ipc/async/channel.hpp"
#include "core/ipc/internal/server_shared.hpp"
#include "core/ipc/server_message.hpp"

namespace desktop_core::ipc::server {

// How long a listener waits after an accept fails for want of descriptors, buffers or memory
// before it tries again; a pending connection would otherwise fail the same way at once, over
// and over.
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

struct ListenerContext {
  std::shared_ptr<ServerShared> shared;
  Sender<Message> consumer;
  BroadcastSubscription broadcast;  // the listener's own; each connection gets a new one from it
};

// Accepts connections until cancellation or a permanent accept error, numbering them 1, 2, ...
// (wrapping from 4294967295 to 0) and starting a connection task for each on the acceptor's
// executor, which must be single-threaded. Connections from a process of another user are dropped
// before they get a number. An accept that fails for a moment (out of descriptors, buffers or
// memory, a connection aborted before it was taken) is logged and retried after
// kAcceptRetryPause. Closes the listening socket when it ends; connection tasks may still be
// running.
asio::awaitable<void> run_listener(asio::local::stream_protocol::acceptor acceptor,
                                   ListenerContext context);

}  // namespace desktop_core::ipc::server

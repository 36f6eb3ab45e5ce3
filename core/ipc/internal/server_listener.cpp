#include "core/ipc/internal/server_listener.hpp"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <unistd.h>

#include "core/eventlog/event.hpp"
#include "core/ipc/async/event_select.hpp"
#include "core/ipc/internal/peer_credentials.hpp"
#include "core/ipc/internal/server_connection.hpp"

namespace desktop_core::ipc::server {
namespace {

using asio::local::stream_protocol;
using eventlog::Level;

struct Cancelled {};
struct Accepted {
  asio::error_code error;
  stream_protocol::socket socket;
};
using Event = std::variant<Cancelled, Accepted>;

// Only processes of the server's own user may talk to it: the socket carries vault requests.
bool peer_is_trusted(stream_protocol::socket& socket) {
  const PeerCredentialsRead peer = read_peer_credentials(socket.native_handle());
  if (!peer.credentials) {
    QV_EVENT(Level::Error, kLogTarget,
             "Could not read the peer's credentials, dropping connection.", {"error", peer.error});
    return false;
  }
  if (peer.credentials->uid != geteuid()) {
    QV_EVENT(Level::Error, kLogTarget, "Connection from another user refused.",
             {"uid", std::to_string(peer.credentials->uid)},
             {"pid", std::to_string(peer.credentials->pid)});
    return false;
  }
  return true;
}

// An accept that failed for want of descriptors, buffers or memory, or because the pending
// connection was given up before we took it, says nothing about the listening socket: it can
// accept again once the moment has passed. Anything else (a closed or broken socket) is for good.
bool is_transient(const asio::error_code& error) {
  if (error.category() != asio::system_category()) {
    return false;
  }
  switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
      return true;
    default:
      return false;
  }
}

void on_connection_end(std::exception_ptr fault, std::optional<std::string> error) {
  if (fault) {
    std::rethrow_exception(fault);
  }
  if (error) {
    QV_EVENT(Level::Error, kLogTarget, "Error handling connection", {"error", *error});
  }
}

}  // namespace

asio::awaitable<void> run_listener(stream_protocol::acceptor acceptor, ListenerContext context) {
  constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  bool pause_first = false;  // the last accept failed for a moment: wait before the next
  EventSelect<Event> select(executor);
  select.add([&]() -> asio::awaitable<Event> {
    co_await context.shared->cancel.wait();
    co_return Cancelled{};
  });
  select.add([&]() -> asio::awaitable<Event> {
    if (std::exchange(pause_first, false)) {
      pause.expires_after(kAcceptRetryPause);
      co_await pause.async_wait(kAsTuple);
    }
    auto [error, socket] = co_await acceptor.async_accept(kAsTuple);
    co_return Accepted{error, std::move(socket)};
  });

  std::uint32_t next_id = 1;
  while (true) {
    Selected<Event> selected = co_await select.next();
    if (selected.source == 0) {
      QV_EVENT(Level::Info, kLogTarget, "IPC server cancelled.");
      break;
    }
    Accepted& accepted = std::get<Accepted>(selected.event);
    if (accepted.error) {
      QV_EVENT(Level::Error, kLogTarget, "Error accepting connection",
               {"error", accepted.error.message()});
      if (!is_transient(accepted.error)) {
        break;
      }
      pause_first = true;  // one line per pause, however long the shortage lasts
      continue;
    }
    if (!peer_is_trusted(accepted.socket)) {
      continue;  // the socket closes as the event is released
    }
    const std::uint32_t client_id = next_id++;  // wraps from 4294967295 to 0
    asio::co_spawn(executor,
                   run_connection(std::move(accepted.socket),
                                  ConnectionContext{context.shared, context.consumer,
                                                    context.broadcast.resubscribe(), client_id}),
                   on_connection_end);
  }
  co_await select.close();
}

}  // namespace desktop_core::ipc::server

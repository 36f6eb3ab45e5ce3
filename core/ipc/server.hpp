#pragma once
// The IPC server: the desktop application's end of the socket.
//
// `Server::start` listens on every given path, accepts any number of clients of the server's own
// user, requires each to announce itself in its first frame, numbers the clients per listener
// (1, 2, ...), and puts their connect and disconnect events and every frame they send into the
// consumer queue. `send` reaches every client, `send_to` one client by number.
//
// Threads: all listener and connection tasks run on the executor given to `start`, which must be
// single-threaded (an io_context run by one thread, or a strand), as async/wait_list.hpp requires.
// `send`, `send_to` and `stop` may be called from any thread, and so may the destructor.
//
// Lifetime: stopping (or releasing the Server) raises the cancellation signal; each task ends at
// its next turn, on its own executor. The tasks own what they use, so they may outlive the Server;
// once all have ended the executor has no more work from this server and every consumer-queue
// sender the server took has been released. The socket files stay where they are.
//
// Security: each socket file is made owner-only (mode 0600) before it starts listening, and every
// accepted connection whose peer (SO_PEERCRED) is another user is dropped before it is numbered.
//
// Resources: a connection that has not announced itself within the announcement limit
// (ServerOptions) is dropped; a connection's receive buffer grows with the bytes it has received,
// not with the length a frame header claims. A listener short of descriptors or memory pauses and
// goes on accepting.
//
// The server's whole API is this header and server_message.hpp. Its pieces (the listeners, the
// connection tasks, the client registry and the state they share) live in internal/, which
// nothing outside core/ipc includes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "core/ipc/async/broadcast.hpp"
#include "core/ipc/async/channel.hpp"
#include "core/ipc/server_message.hpp"

namespace desktop_core::ipc::server {

// How long an accepted connection may take to send its announcement before it is dropped: long
// enough for any client on a loaded machine, short enough that silent connections cannot pile up.
inline constexpr std::chrono::milliseconds kAnnouncementLimit = std::chrono::seconds(5);

// Settings of a server. The defaults are what the desktop application runs with; tests shorten
// the announcement limit so that they can watch it pass.
struct ServerOptions {
  std::chrono::milliseconds announcement_limit = kAnnouncementLimit;
};

struct ServerShared;
struct StartResult;

// A socket file that the server bound, by identity: the file at `path` is still this socket only
// while it has the same device and inode, so that an owner removing it at exit leaves alone a
// socket that another server has put there since.
struct BoundSocket {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const BoundSocket&) const = default;
};

class Server {
 public:
  // Replaces a stale socket at each path, then listens there. A socket file counts as stale only
  // when a connection to it is refused; when anything else happens (a server accepts, or its
  // backlog is full, or the connection is not permitted) start fails with "another server is
  // listening on PATH" and the file stays. Start also fails when something other than a socket is
  // at a path (it is left as it is; a symbolic link counts as something else, whatever it points
  // to), when a stale socket cannot be removed, when a path cannot be a socket address, and when
  // no listener at all could be created; a listener that cannot be created is logged and skipped
  // while another path has one.
  //
  // Two servers starting on the same path at the same moment can both find a socket stale (a
  // socket bound but not yet listening refuses connections too); callers that may race keep each
  // other apart, as the desktop application does with its instance lock.
  static StartResult start(asio::any_io_executor executor, std::vector<std::string> paths,
                           Sender<Message> consumer, ServerOptions options = {});

  Server(Server&& other) noexcept = default;
  Server& operator=(Server&& other) noexcept;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Queues `message` for every listener and connection. nullopt once it is queued; an error text
  // when no subscriber is left (every task has ended).
  std::optional<std::string> send(std::string message);

  // Queues `message` for one client without waiting. nullopt once it is queued; otherwise
  // "Client {client_id} is not connected" or "Failed to send to client {client_id}: {reason}".
  std::optional<std::string> send_to(std::uint32_t client_id, std::string message);

  // Raises the cancellation signal. Returns at once; safe to call more than once.
  void stop();

  const std::vector<std::string>& paths() const { return paths_; }
  // The sockets this server bound and listens on, in the order of `paths()`; never empty.
  const std::vector<BoundSocket>& bound() const { return bound_; }

 private:
  Server(std::vector<std::string> paths, std::vector<BoundSocket> bound,
         std::shared_ptr<ServerShared> shared, BroadcastSender broadcast);

  std::vector<std::string> paths_;
  std::vector<BoundSocket> bound_;
  std::shared_ptr<ServerShared> shared_;
  BroadcastSender broadcast_;
};

struct StartResult {
  std::optional<Server> server;
  std::string error;  // the display text of the failure when `server` is absent
};

}  // namespace desktop_core::ipc::server

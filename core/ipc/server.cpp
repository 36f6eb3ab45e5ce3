#include "core/ipc/server.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/eventlog/event.hpp"
#include "core/ipc/internal/server_listener.hpp"
#include "core/ipc/internal/server_shared.hpp"

namespace desktop_core::ipc::server {
namespace {

using asio::local::stream_protocol;
using eventlog::Level;

// What a file of `type` is called in the refusal to replace it.
const char* file_kind(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::regular:
      return "regular file";
    case std::filesystem::file_type::directory:
      return "directory";
    case std::filesystem::file_type::symlink:
      return "symbolic link";
    case std::filesystem::file_type::fifo:
      return "named pipe";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
      return "device";
    default:
      return "file of another kind";
  }
}

// Whether a server answers at the socket `path`. Only a refused connection shows that nobody
// listens there (a server that died left the file behind); a socket that vanished meanwhile is
// nothing at all. Anything else (accepted, a full backlog, no permission) is taken for a live
// server, whose socket must not be taken over. The probe does not wait: a live server's backlog
// takes the connection, which it then sees end before any announcement.
enum class Probe { Stale, Gone, Live };

std::variant<Probe, std::string> probe_socket(const stream_protocol::endpoint& endpoint) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::string(std::strerror(errno));
  }
  const int result = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  if (error == ECONNREFUSED) {
    return Probe::Stale;
  }
  if (error == ENOENT) {
    return Probe::Gone;
  }
  return Probe::Live;
}

// A stale socket of an earlier run would make the bind fail, so it goes. A live one belongs to
// another server and stays, and so does anything else at the path: someone's file (or a link to
// one). The link itself is looked at, never followed.
std::optional<std::string> remove_stale_socket(const std::string& path,
                                               const stream_protocol::endpoint& endpoint) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::none) {
    return std::nullopt;  // nothing there, or nothing we can see: the bind tells
  }
  if (status.type() != std::filesystem::file_type::socket) {
    return fmt::format("Not replacing {}: it is a {}, not a socket", path,
                       file_kind(status.type()));
  }
  const std::variant<Probe, std::string> probe = probe_socket(endpoint);
  if (const auto* failure = std::get_if<std::string>(&probe)) {
    return fmt::format("cannot tell whether a server listens on {}: {}", path, *failure);
  }
  switch (std::get<Probe>(probe)) {
    case Probe::Gone:
      return std::nullopt;
    case Probe::Live:
      return "another server is listening on " + path;
    case Probe::Stale:
      break;
  }
  QV_EVENT(Level::Info, kLogTarget, "Removing existing IPC socket at: " + path);
  std::filesystem::remove(path, error);
  if (error) {
    return error.message();
  }
  return std::nullopt;
}

std::optional<std::string> socket_address(const std::string& path, stream_protocol::endpoint& out) {
  if (path.find('\0') != std::string::npos) {
    return "socket path contains a NUL byte";
  }
  try {
    out = stream_protocol::endpoint(path);
  } catch (const std::system_error& e) {
    return e.code().message();
  }
  return std::nullopt;
}

struct Listening {
  stream_protocol::acceptor acceptor;
  BoundSocket socket;
};

// Bound, noted, made owner-only, then listening: nobody can connect before the mode is set, since
// a socket that does not listen yet refuses every connection. The file is noted right after the
// bind, so that what its owner removes at exit is the file this bind made.
std::variant<Listening, std::string> listen_at(const asio::any_io_executor& executor,
                                               const stream_protocol::endpoint& endpoint,
                                               const std::string& path) {
  stream_protocol::acceptor acceptor(executor);
  asio::error_code error;
  struct stat made {};
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    acceptor.bind(endpoint, error);
  }
  if (!error &&
      (::lstat(path.c_str(), &made) != 0 || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)) {
    error = asio::error_code(errno, asio::system_category());
  }
  if (!error) {
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    if (made.st_ino != 0) {
      ::unlink(path.c_str());  // bound here, but never listened on: nobody's socket
    }
    return error.message();
  }
  return Listening{std::move(acceptor), BoundSocket{path, static_cast<std::uint64_t>(made.st_dev),
                                                    static_cast<std::uint64_t>(made.st_ino)}};
}

}  // namespace

StartResult Server::start(asio::any_io_executor executor, std::vector<std::string> paths,
                          Sender<Message> consumer, ServerOptions options) {
  auto shared = std::make_shared<ServerShared>(options);
  auto [broadcast, subscription] = make_broadcast(kBroadcastCapacity);
  std::vector<BoundSocket> bound;
  const auto fail = [&shared, &bound](std::string error) {
    shared->cancel.raise();  // ends the listeners started for earlier paths
    for (const BoundSocket& socket : bound) {
      ::unlink(socket.path.c_str());  // made a moment ago by this call
    }
    return StartResult{std::nullopt, std::move(error)};
  };
  std::vector<std::string> failures;
  for (const std::string& path : paths) {
    stream_protocol::endpoint endpoint;
    if (auto error = socket_address(path, endpoint)) {
      return fail(std::move(*error));
    }
    if (auto error = remove_stale_socket(path, endpoint)) {
      return fail(std::move(*error));
    }
    std::variant<Listening, std::string> listening = listen_at(executor, endpoint, path);
    if (auto* error = std::get_if<std::string>(&listening)) {
      QV_EVENT(Level::Info, kLogTarget, "Failed to create IPC listener for path: " + path);
      failures.push_back(path + ": " + *error);
      continue;
    }
    Listening& listener = std::get<Listening>(listening);
    bound.push_back(listener.socket);
    asio::co_spawn(executor,
                   run_listener(std::move(listener.acceptor),
                                ListenerContext{shared, consumer, subscription.resubscribe()}),
                   [](std::exception_ptr fault) {
                     if (fault) {
                       std::rethrow_exception(fault);
                     }
                   });
  }
  if (bound.empty()) {
    return fail(paths.empty() ? std::string("no IPC listener: no path given")
                              : fmt::format("no IPC listener could be created ({})",
                                            fmt::join(failures, "; ")));
  }
  return {Server(std::move(paths), std::move(bound), std::move(shared), std::move(broadcast)), {}};
}

Server::Server(std::vector<std::string> paths, std::vector<BoundSocket> bound,
               std::shared_ptr<ServerShared> shared, BroadcastSender broadcast)
    : paths_(std::move(paths)),
      bound_(std::move(bound)),
      shared_(std::move(shared)),
      broadcast_(std::move(broadcast)) {}

Server& Server::operator=(Server&& other) noexcept {
  if (this != &other) {
    stop();
    paths_ = std::move(other.paths_);
    bound_ = std::move(other.bound_);
    shared_ = std::move(other.shared_);
    broadcast_ = std::move(other.broadcast_);
  }
  return *this;
}

Server::~Server() {
  stop();
}

std::optional<std::string> Server::send(std::string message) {
  return broadcast_.send(std::move(message));
}

std::optional<std::string> Server::send_to(std::uint32_t client_id, std::string message) {
  return shared_->registry.try_send(client_id, std::move(message));
}

void Server::stop() {
  if (shared_) {
    shared_->cancel.raise();
  }
}

}  // namespace desktop_core::ipc::server

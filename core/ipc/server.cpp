#include "core/ipc/server.hpp"

#include <filesystem>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <fmt/format.h>
#include <sys/stat.h>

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

// A stale socket of an earlier run would make the bind fail, so it goes. Anything else at the
// path is someone's file (or a link to one): it stays, and the path fails. The link itself is
// looked at, never followed.
std::optional<std::string> remove_stale_socket(const std::string& path) {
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

// Bound, made owner-only, then listening: nobody can connect before the mode is set, since a
// socket that does not listen yet refuses every connection.
std::optional<stream_protocol::acceptor> listen_at(const asio::any_io_executor& executor,
                                                   const stream_protocol::endpoint& endpoint,
                                                   const std::string& path) {
  stream_protocol::acceptor acceptor(executor);
  asio::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    acceptor.bind(endpoint, error);
  }
  if (!error && ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    error = asio::error_code(errno, asio::system_category());
  }
  if (!error) {
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    return std::nullopt;
  }
  return acceptor;
}

}  // namespace

StartResult Server::start(asio::any_io_executor executor, std::vector<std::string> paths,
                          Sender<Message> consumer, ServerOptions options) {
  auto shared = std::make_shared<ServerShared>(options);
  auto [broadcast, subscription] = make_broadcast(kBroadcastCapacity);
  for (const std::string& path : paths) {
    if (auto error = remove_stale_socket(path)) {
      shared->cancel.raise();  // ends the listeners started for earlier paths
      return {std::nullopt, std::move(*error)};
    }
    stream_protocol::endpoint endpoint;
    if (auto error = socket_address(path, endpoint)) {
      shared->cancel.raise();
      return {std::nullopt, std::move(*error)};
    }
    std::optional<stream_protocol::acceptor> acceptor = listen_at(executor, endpoint, path);
    if (!acceptor) {
      QV_EVENT(Level::Info, kLogTarget, "Failed to create IPC listener for path: " + path);
      continue;
    }
    asio::co_spawn(executor,
                   run_listener(std::move(*acceptor),
                                ListenerContext{shared, consumer, subscription.resubscribe()}),
                   [](std::exception_ptr fault) {
                     if (fault) {
                       std::rethrow_exception(fault);
                     }
                   });
  }
  return {Server(std::move(paths), std::move(shared), std::move(broadcast)), {}};
}

Server::Server(std::vector<std::string> paths, std::shared_ptr<ServerShared> shared,
               BroadcastSender broadcast)
    : paths_(std::move(paths)), shared_(std::move(shared)), broadcast_(std::move(broadcast)) {}

Server& Server::operator=(Server&& other) noexcept {
  if (this != &other) {
    stop();
    paths_ = std::move(other.paths_);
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

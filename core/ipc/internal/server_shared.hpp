#pragma once
// What the server shares with every listener and connection task. Owned jointly (shared_ptr) by
// the Server and its tasks, so that tasks still winding down after the Server is released keep it.

#include "core/ipc/async/cancel_signal.hpp"
#include "core/ipc/internal/client_registry.hpp"
#include "core/ipc/server.hpp"

namespace desktop_core::ipc::server {

struct ServerShared {
  explicit ServerShared(ServerOptions server_options) : options(server_options) {}

  const ServerOptions options;
  CancelSignal cancel;
  ClientRegistry registry;
};

}  // namespace desktop_core::ipc::server

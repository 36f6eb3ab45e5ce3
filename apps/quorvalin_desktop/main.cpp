// quorvalin-desktop: the reference desktop application (see options.cpp for its command line).
#include <cstdio>
#include <exception>
#include <string>

#include "apps/quorvalin_desktop/desktop_log.hpp"
#include "apps/quorvalin_desktop/options.hpp"
#include "apps/quorvalin_desktop/requests/dispatcher.hpp"
#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/requests/request_handler.hpp"
#include "apps/quorvalin_desktop/server/desktop_server.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "core/ipc/path.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace {

using namespace quorvalin_desktop;

constexpr const char* kVaultFileName = "vault.sqlite3";

// Beside the endpoint socket: the application group's container when the bundle has one.
std::string default_vault_path() {
  const std::string socket = desktop_core::ipc::path("af");
  return socket.substr(0, socket.rfind('/') + 1) + kVaultFileName;
}

int run(const Options& options) {
  const std::vector<std::string> paths =
      options.sockets.empty() ? desktop_core::ipc::all_paths("af") : options.sockets;
  Vault vault(options.vault.value_or(default_vault_path()));
  log_line("Vault: " + vault.path());
  const EventLog events = options.events ? EventLog::to_file(*options.events) : EventLog();
  RequestHandler handler(vault);
  Dispatcher dispatcher(handler, events, DispatcherSettings{options.hold});
  return run_desktop_server(ServerSettings{paths, options.idle_exit}, dispatcher, events);
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.log_to_stderr) {
    platform::os_log_replace_backend(platform::make_stderr_backend());
  }
  install_event_logging();
  try {
    return run(options);
  } catch (const std::exception& error) {
    log_error(std::string("Cannot start: ") + error.what());
    std::fprintf(stderr, "quorvalin-desktop: %s\n", error.what());
    return 1;
  }
}

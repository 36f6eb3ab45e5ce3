// quorvalin-desktop: the reference desktop application (see options.cpp for its command line).
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/cli/commands.hpp"
#include "apps/quorvalin_desktop/cli/terminal.hpp"
#include "apps/quorvalin_desktop/desktop_log.hpp"
#include "apps/quorvalin_desktop/identities/identity_sync.hpp"
#include "apps/quorvalin_desktop/options.hpp"
#include "apps/quorvalin_desktop/prompt/window_prompter.hpp"
#include "apps/quorvalin_desktop/requests/dispatcher.hpp"
#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/requests/no_prompter.hpp"
#include "apps/quorvalin_desktop/requests/request_handler.hpp"
#include "apps/quorvalin_desktop/requests/scripted_prompter.hpp"
#include "apps/quorvalin_desktop/server/desktop_server.hpp"
#include "apps/quorvalin_desktop/server/instance_lock.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "apps/quorvalin_desktop/vault/vault.hpp"
#include "core/ipc/path.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace {

using namespace quorvalin_desktop;

// Created beside the socket when no vault path is given, so the vault and the endpoint share one
// directory by default.
constexpr const char* kVaultFileName = "vault.sqlite3";

// Beside the endpoint socket: the application group's container when the bundle has one.
std::string default_vault_path() {
  // The text up to and including the last slash is kept: "/x/G/s.af" gives "/x/G/vault.sqlite3".
  // Without a slash, npos + 1 wraps to 0, the prefix is empty and the vault is a relative path.
  const std::string socket = desktop_core::ipc::path("af");
  return socket.substr(0, socket.rfind('/') + 1) + kVaultFileName;
}

// The scripted answers of --test-prompts, else the window on the display; without a display,
// none (every request that needs the user then fails at once).
std::unique_ptr<Prompter> make_prompter(const Options& options) {
  if (!options.test_prompts) {
    if (std::unique_ptr<Prompter> window = make_window_prompter()) {
      return window;
    }
    log_line("No display: requests that need the user will be refused");
    return std::make_unique<NoPrompter>();
  }
  auto script = ScriptedPrompter::parse(*options.test_prompts);
  if (const auto* problem = std::get_if<std::string>(&script)) {
    throw std::runtime_error(*problem);
  }
  log_line("Prompts are answered by the test script of --test-prompts, not by the user");
  return std::make_unique<ScriptedPrompter>(std::get<std::vector<ScriptedPrompter::Step>>(script));
}

// Locks every endpoint path, or says which one another desktop serves.
std::variant<std::vector<InstanceLock>, std::string> lock_endpoints(
    const std::vector<std::string>& paths) {
  // All or nothing: the first path held elsewhere ends the attempt, and the locks gathered so far
  // go away with this vector.
  std::vector<InstanceLock> locks;
  for (const std::string& path : paths) {
    std::variant<InstanceLock, InstanceLock::Held> lock = InstanceLock::acquire(path);
    if (auto* held = std::get_if<InstanceLock::Held>(&lock)) {
      return fmt::format("another desktop is already serving {} (it holds {}{}); this one quits",
                         path, held->lock_path, held->answering ? "" : ", not yet answering");
    }
    locks.push_back(std::move(std::get<InstanceLock>(lock)));
  }
  return locks;
}

// A vault without a master password, the desktop started from a terminal: it asks there, twice
// with a strength hint, before it serves (or leaves it to the first request's prompt, at Ctrl-D).
void set_up_from_terminal(Vault& vault, const Options& options) {
  if (options.test_prompts || !::isatty(STDIN_FILENO) || vault.key_wrap()) {
    return;
  }
  std::fprintf(stderr,
               "The vault %s has no master password yet. Choose it now (Ctrl-D: in the first "
               "request's prompt).\n",
               vault.path().c_str());
  if (std::optional<SecretBytes> password = read_new_password("master password")) {
    VaultLock unlocked_once;
    if (set_up_vault(vault, unlocked_once, password->view())) {
      std::fprintf(stderr, "The vault has its master password; it stays locked until asked.\n");
    }
  }
}

int run(const Options& options) {
  if (!options.command.empty()) {
    return run_command(CommandLine{
        options.command, options.vault.value_or(default_vault_path()),
        options.sockets.empty() ? desktop_core::ipc::all_paths("af") : options.sockets});
  }
  const std::vector<std::string> paths =
      options.sockets.empty() ? desktop_core::ipc::all_paths("af") : options.sockets;
  // Held until the sockets are gone: only one desktop binds, serves and removes them.
  auto locks = lock_endpoints(paths);
  if (const std::string* served = std::get_if<std::string>(&locks)) {
    log_line("Not starting: " + *served);
    std::fprintf(stderr, "quorvalin-desktop: %s\n", served->c_str());
    return 0;  // the other one serves the extension
  }
  const std::unique_ptr<Prompter> prompter = make_prompter(options);
  Vault vault(options.vault.value_or(default_vault_path()));
  set_up_from_terminal(vault, options);
  log_line("Vault: " + vault.path() + " (locked)");
  // Whatever changed while the desktop was not running: the system offers what the vault holds.
  IdentitySync().replace_all(passkey_identities(vault.all_identities()));
  const EventLog events = options.events ? EventLog::to_file(*options.events) : EventLog();
  VaultLock lock;
  RequestHandler handler(vault, lock, *prompter, &events);
  Dispatcher dispatcher(handler, events, DispatcherSettings{options.hold});
  return run_desktop_server(ServerSettings{paths, options.idle_exit, options.lock_after},
                            dispatcher, events, lock);
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
  const Options& options = std::get<Options>(parsed);
  // The backend is swapped before event logging is installed and before run() writes its first
  // line, so that those lines reach standard error too.
  if (options.log_to_stderr) {
    platform::os_log_replace_backend(platform::make_stderr_backend());
  }
  install_event_logging();
  // A failure to open the event file, for one, arrives here as an exception and becomes status 1,
  // distinct from 0 for a desktop already served elsewhere and 2 for bad arguments.
  try {
    return run(options);
  } catch (const std::exception& error) {
    log_error(std::string("Cannot start: ") + error.what());
    std::fprintf(stderr, "quorvalin-desktop: %s\n", error.what());
    return 1;
  }
}

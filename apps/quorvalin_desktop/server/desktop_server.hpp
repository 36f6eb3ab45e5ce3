#pragma once
// The desktop's server loop: the IPC server on every endpoint path, each event of its consumer
// queue handed to the dispatcher and each answer sent back to its client. Passkey requests are
// worked on by a thread of the vault's own, one at a time, so that a request waiting on the vault
// holds up no other client's answer.
//
// It runs until SIGINT or SIGTERM, or until it has had no client for `idle_exit` (counted from
// the start and from each moment the last client left), so that a desktop started on demand does
// not stay behind. On the way out it ends every open prompt, locks the vault and removes the
// socket files it created (those still its own: one that another server has replaced since is
// left alone).
//
// The vault locks after `lock_after` without a passkey request (counted from the end of the last
// one; never while one is worked on) and on SIGUSR1 (`quorvalin-desktop lock` sends it).

#include <chrono>
#include <string>
#include <vector>

#include "apps/quorvalin_desktop/requests/dispatcher.hpp"
#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/vault/vault_lock.hpp"

namespace quorvalin_desktop {

struct ServerSettings {
  std::vector<std::string> paths;
  std::chrono::seconds idle_exit{300};   // zero: never
  std::chrono::seconds lock_after{900};  // zero: never
};

// Runs the loop on the calling thread. Returns 0 once stopped, 1 when the server cannot start
// (the reason is logged and printed on standard error). `dispatcher` is used on the calling
// thread, its vault work on the vault's thread; `events` on both. Once stopped, it returns after
// the vault work under way has ended.
int run_desktop_server(const ServerSettings& settings, Dispatcher& dispatcher,
                       const EventLog& events, VaultLock& lock);

}  // namespace quorvalin_desktop

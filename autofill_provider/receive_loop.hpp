#pragma once
// The worker's half of the provider client: the state it shares with the client, and the loop
// that reads the incoming channel, tracks the connection status and routes answers to the
// callbacks waiting in the registry.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "autofill_interface/records.hpp"
#include "autofill_provider/callback_registry.hpp"
#include "core/ipc/async/channel.hpp"

namespace autofill_provider {

// Owned jointly by the client and its worker; lives until both have let go, and only then are
// callbacks still waiting in the registry released (uncalled).
struct SharedClientState {
  // ConnectionStatus as a byte: 0 Connecting, 1 Connected, 2 Disconnected. Written only by the
  // worker; read by any thread.
  std::atomic<std::uint8_t> status{static_cast<std::uint8_t>(ConnectionStatus::Connecting)};
  CallbackRegistry registry;
};

// The start of the `Internal` message that ends a request whose answer cannot be taken: a
// payload that does not convert into the request's response record (the conversion error
// follows), or a text refused whole that still names the request (the reader's error follows).
inline constexpr std::string_view kUnconvertibleAnswer = "Error deserializing message: ";

// Runs until the incoming channel delivers {"command":"disconnected"} or closes, then stores
// Disconnected and releases `incoming` and `state`. Callbacks run on the calling coroutine's
// thread with the registry locked. It parks on a LocalBell: a send into `incoming` from the same
// executor (the connection task's) runs it on the spot, up to its next wait. An answer whose
// payload does not convert ends its request through `on_error` with Internal(kUnconvertibleAnswer +
// the conversion error); so does a text refused only for its ill-formed strings that otherwise
// reads as an answer, with the reader's error. Throws PoisonedLock("not poisoned") if the registry
// is found poisoned, and passes on anything a callback throws (leaving the registry poisoned).
// REQUIRES: runs on a single-threaded executor (see core/ipc/channel.hpp).
asio::awaitable<void> receive_loop(desktop_core::ipc::Receiver<std::string> incoming,
                                   std::shared_ptr<SharedClientState> state);

}  // namespace autofill_provider

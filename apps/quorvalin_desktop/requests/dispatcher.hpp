#pragma once
// The desktop's side of each connection event: reads every message a client sends, answers it
// through the request handler, and writes the log and event lines.
//
// One-way messages are never answered: `nativeStatus` is logged, `cancelRequest` is logged, drops
// the held request of that context, ends its open prompt, and rolls back its registration when
// that was stored already (cancellations.hpp: a cancel racing the answer leaves no passkey
// behind). Each passkey request logs where its prompt goes (the requesting window's position). With
// `hold` set, passkey requests are kept unanswered until their cancellation or their client's
// disconnection, so that a client's time limit and cancellation paths can be tried. A malformed
// message is logged and, when its number could be read and is not 0, answered with Err Internal; so
// is a passkey request out of the bounds of request_checks.hpp, before anything else is done with
// it.
//
// Used by one thread at a time (the server loop's). A passkey request's vault work may run on
// another thread, one at a time, while the loop goes on answering everything else (receive).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "apps/quorvalin_desktop/requests/cancellations.hpp"
#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/requests/request_handler.hpp"
#include "autofill_provider/messages/extension_request.hpp"

namespace quorvalin_desktop {

struct DispatcherSettings {
  bool hold = false;
};

// What a message calls for: nothing, an answer to send at once, or work on the vault whose result
// is the answer to send (if any). The work touches only the request handler and the event log, so
// it may run on a thread of its own, one piece at a time (the vault's rule), while the dispatcher's
// thread goes on; it must have run before the dispatcher goes.
struct Reply {
  std::optional<std::string> answer;
  std::function<std::optional<std::string>()> vault_work;
};

class Dispatcher {
 public:
  // `handler` and `events` must outlive the dispatcher.
  Dispatcher(RequestHandler& handler, const EventLog& events, DispatcherSettings settings)
      : handler_(handler), events_(events), settings_(settings) {}

  void on_connected(std::uint32_t client_id, std::string_view announcement);
  // What to do about a message from `client_id`.
  Reply receive(std::uint32_t client_id, std::string_view text);
  // The same with any vault work done at once: the answer to send back, if any.
  std::optional<std::string> on_message(std::uint32_t client_id, std::string_view text);
  // Drops the client's held requests and ends the prompts of its requests.
  void on_disconnected(std::uint32_t client_id);
  // The desktop is stopping: ends every open prompt, and refuses the passkey requests whose work
  // has not begun (their answers say the request was cancelled).
  void cancel_prompts();

  // How many requests are held, of every client.
  std::size_t held() const { return held_.size(); }

 private:
  struct HeldRequest {
    std::uint32_t client_id;
    std::uint32_t sequence_number;
    std::string context;
  };

  Reply dispatch(std::uint32_t client_id, autofill_provider::ExtensionRequestMessage&& message);
  template <class Request>
  Reply passkey_request(std::uint32_t client_id, std::uint32_t sequence_number, Request&& request);
  Reply cancel(std::uint32_t client_id, const std::string& context);
  std::string answered(std::uint32_t client_id, std::uint32_t sequence_number,
                       const Answer& answer) const;

  RequestHandler& handler_;
  const EventLog& events_;
  DispatcherSettings settings_;
  std::multimap<std::string, HeldRequest> held_;  // by context
  Cancellations cancellations_;
};

}  // namespace quorvalin_desktop

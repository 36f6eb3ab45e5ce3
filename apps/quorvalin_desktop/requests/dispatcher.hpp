#pragma once
// The desktop's side of each connection event: reads every message a client sends, answers it
// through the request handler, and writes the log and event lines.
//
// One-way messages are never answered: `nativeStatus` is logged, `cancelRequest` is logged and
// drops the held request of that context. Each passkey request logs where the desktop would
// place its prompt (the requesting window's position). With `hold` set, passkey requests are kept
// unanswered until their cancellation or their client's disconnection, so that a client's time
// limit and cancellation paths can be tried. A malformed message is logged and, when its number
// could be read and is not 0, answered with Err Internal; so is a passkey request out of the
// bounds of request_checks.hpp, before anything else is done with it.
//
// Used by one thread at a time (the server loop's).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "apps/quorvalin_desktop/requests/event_log.hpp"
#include "apps/quorvalin_desktop/requests/request_handler.hpp"
#include "autofill_provider/messages/extension_request.hpp"

namespace quorvalin_desktop {

struct DispatcherSettings {
  bool hold = false;
};

class Dispatcher {
 public:
  // `handler` and `events` must outlive the dispatcher.
  Dispatcher(RequestHandler& handler, const EventLog& events, DispatcherSettings settings)
      : handler_(handler), events_(events), settings_(settings) {}

  void on_connected(std::uint32_t client_id, std::string_view announcement);
  // The answer to send back to `client_id`, if any.
  std::optional<std::string> on_message(std::uint32_t client_id, std::string_view text);
  // Drops the client's held requests.
  void on_disconnected(std::uint32_t client_id);

  // How many requests are held, of every client.
  std::size_t held() const { return held_.size(); }

 private:
  struct HeldRequest {
    std::uint32_t client_id;
    std::uint32_t sequence_number;
    std::string context;
  };

  std::optional<std::string> dispatch(std::uint32_t client_id,
                                      const autofill_provider::ExtensionRequestMessage& message);
  template <class Request>
  std::optional<std::string> passkey_request(std::uint32_t client_id, std::uint32_t sequence_number,
                                             const Request& request);
  void cancel(std::uint32_t client_id, const std::string& context);
  std::string answered(std::uint32_t client_id, std::uint32_t sequence_number,
                       const Answer& answer) const;

  RequestHandler& handler_;
  const EventLog& events_;
  DispatcherSettings settings_;
  std::multimap<std::string, HeldRequest> held_;  // by context
};

}  // namespace quorvalin_desktop

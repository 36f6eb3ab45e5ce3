/*
 * Turns each client message into a Reply: receive parses the text, dispatch chooses the handling
 * by the request's type, and the result is an immediate answer, work for the vault, or nothing.
 * on_message runs that work on the spot, while a caller of receive may run it elsewhere. Two
 * pieces of state follow passkey requests: held_ for those parked by the `hold` setting, and
 * cancellations_ for those whose work has started. A cancel or a disconnection goes through both.
 */
#include "apps/quorvalin_desktop/requests/dispatcher.hpp"

#include <fmt/format.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"
#include "apps/quorvalin_desktop/identities/credential_signals.hpp"
#include "apps/quorvalin_desktop/requests/request_checks.hpp"
#include "apps/quorvalin_desktop/requests/request_reader.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

// Inherits the call operator of each lambda it is built from; the using-declaration puts them in
// one overload set, from which std::visit picks by argument type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void Dispatcher::on_connected(std::uint32_t client_id, std::string_view announcement) {
  log_line(fmt::format("Client {} connected: {}", client_id, announcement));
  events_.write(EventLine("connected").add("client_id", client_id).add("text", announcement));
}

void Dispatcher::on_disconnected(std::uint32_t client_id) {
  for (auto it = held_.begin(); it != held_.end();) {
    // erase returns the element after the erased one, so the loop never steps from an invalid
    // iterator. The whole map is walked because it is ordered by context, not by client.
    it = it->second.client_id == client_id ? held_.erase(it) : std::next(it);
  }
  for (const std::string& context : cancellations_.forget(client_id)) {
    handler_.cancel_prompt(context);
  }
  log_line(fmt::format("Client {} disconnected", client_id));
  events_.write(EventLine("disconnected").add("client_id", client_id));
}

void Dispatcher::cancel_prompts() {
  for (const std::string& context : cancellations_.close()) {
    handler_.cancel_prompt(context);
  }
}

std::optional<std::string> Dispatcher::on_message(std::uint32_t client_id, std::string_view text) {
  Reply reply = receive(client_id, text);
  // No Reply made here fills both fields: work brings its own answer, so `reply.answer` counts
  // only when there is no work.
  if (reply.vault_work) {
    return reply.vault_work();
  }
  return std::move(reply.answer);
}

Reply Dispatcher::receive(std::uint32_t client_id, std::string_view text) {
  ReadRequest read = read_request_message(text);
  auto* message = std::get_if<ap::ExtensionRequestMessage>(&read);
  if (events_.enabled()) {  // the line carries the whole text, up to a frame's 1 MiB
    // Written before dispatch, so that this line precedes the `held`, `dropped` or `answered` line
    // the message leads to.
    events_.write(EventLine("received")
                      .add("client_id", client_id)
                      .add_or_null("request", message
                                                  ? std::optional(request_tag_of(message->request))
                                                  : std::nullopt)
                      .add("text", text));
  }
  if (message != nullptr) {
    return dispatch(client_id, std::move(*message));
  }
  const MalformedRequest& malformed = std::get<MalformedRequest>(read);
  log_error(fmt::format("Malformed request from client {}: {}", client_id, malformed.reason));
  if (malformed.sequence_number == 0) {
    return {};
  }
  return {answered(client_id, malformed.sequence_number,
                   ap::QuorvalinError::internal("Malformed request: " + malformed.reason)),
          {}};
}

// Defined before its use in dispatch(): clang 14 does not instantiate it from the visitor
// otherwise.
template <class Request>
Reply Dispatcher::passkey_request(std::uint32_t client_id, std::uint32_t sequence_number,
                                  Request&& request) {
  // Checked first: nothing of an out-of-bounds request is logged, held, stored or signed.
  if (std::optional<std::string> problem = request_problem(request)) {
    log_error(fmt::format("{} from client {} refused: {}", ap::request_tag<Request>(), client_id,
                          *problem));
    return {answered(client_id, sequence_number, ap::QuorvalinError::internal(*problem)), {}};
  }
  const ap::Position& at = request.clientWindow.position;
  log_line(fmt::format("{} for {} from client {}: its prompt goes at ({}, {})",
                       ap::request_tag<Request>(), request.rpId, client_id, at.x, at.y));
  if (settings_.hold) {
    // Keyed by context because a cancel is looked up by context alone. The multimap keeps two
    // requests of the same context side by side, where a map would ignore the second.
    held_.emplace(request.context, HeldRequest{client_id, sequence_number, request.context});
    log_line(fmt::format("Holding request {} of client {} (context {})", sequence_number, client_id,
                         request.context));
    events_.write(EventLine("held")
                      .add("client_id", client_id)
                      .add("sequence_number", sequence_number)
                      .add("context", request.context));
    return {};
  }
  // The request moves into the work: a long list is not copied.
  return {
      std::nullopt,
      [this, client_id, sequence_number,
       request = std::move(request)]() -> std::optional<std::string> {
        // Asked when the work starts, not when it is queued: a cancel or a stop may come in
        // between, and then neither the user nor the vault is troubled.
        if (!cancellations_.begin(client_id, request.context)) {
          log_line(fmt::format("Request {} of client {} was cancelled before its work began",
                               sequence_number, client_id));
          return answered(client_id, sequence_number,
                          ap::QuorvalinError::internal(std::string(kCancelledText)));
        }
        Answer answer = handler_.answer(request);
        const auto* registered = std::get_if<ap::PasskeyRegistrationResponse>(&answer);
        // Only a successful registration leaves something a late cancel must undo, so only it
        // reports a credential ID; an assertion or an error just ends the tracking.
        if (registered == nullptr) {
          cancellations_.end(client_id, request.context);
        } else if (!cancellations_.stored(client_id, request.context, registered->credentialId)) {
          // `registered` points into `answer`, so the rollback must read the ID before the next
          // line overwrites it. No separate work is needed, as this already runs as the vault's
          // work.
          handler_.roll_back(registered->credentialId);
          answer = ap::QuorvalinError::internal(std::string(kCancelledText));
        }
        return answered(client_id, sequence_number, answer);
      }};
}

Reply Dispatcher::dispatch(std::uint32_t client_id, ap::ExtensionRequestMessage&& message) {
  const std::uint32_t number = message.sequenceNumber;
  // A lambda with a named type wins over `auto&` for that type, as a non-template is preferred on
  // an equal match; the last one gets the passkey requests. A new request type without its own
  // lambda would land there too, and compile only if request_problem and the handler accept it.
  return std::visit(Overloaded{
                        [&](ap::CancelRequest& cancel_request) -> Reply {
                          return cancel(client_id, cancel_request.context);
                        },
                        [&](ap::NativeStatus& status) -> Reply {
                          log_line(fmt::format("Native status from client {}: {} = {}", client_id,
                                               status.key, status.value));
                          return {};
                        },
                        [&](ap::LockStatusRequest&) -> Reply {
                          return {answered(client_id, number, handler_.lock_status()), {}};
                        },
                        [&](ap::WindowHandleRequest&) -> Reply {
                          return {answered(client_id, number, handler_.window_handle()), {}};
                        },
                        [&](ap::CredentialSignal& signal) -> Reply {
                          log_line(signal_line(client_id, signal));
                          // One-way: the vault's work answers nothing.
                          return {
                              std::nullopt,
                              [this, signal = std::move(signal)]() -> std::optional<std::string> {
                                handler_.apply_signal(signal);
                                return std::nullopt;
                              }};
                        },
                        [&](auto& passkey) -> Reply {
                          return passkey_request(client_id, number, std::move(passkey));
                        },
                    },
                    message.request);
}

Reply Dispatcher::cancel(std::uint32_t client_id, const std::string& context) {
  log_line(fmt::format("Client {} cancelled the request of context {}", client_id, context));
  // Only the client that sent a request may cancel it.
  const auto [first, last] = held_.equal_range(context);
  // Say clients 1 and 2 each hold a request of context `c`: a cancel from client 1 erases its own
  // entry and steps over the other. `last` stays valid, since erasing from a multimap invalidates
  // only iterators to the erased element.
  for (auto it = first; it != last;) {
    if (it->second.client_id != client_id) {
      ++it;
      continue;
    }
    log_line(
        fmt::format("Dropped held request {} of client {}", it->second.sequence_number, client_id));
    events_.write(EventLine("dropped")
                      .add("client_id", client_id)
                      .add("sequence_number", it->second.sequence_number)
                      .add("context", context));
    it = held_.erase(it);
  }
  // With `hold` unset, held_ is empty and this outcome decides alone: `under_way` ends the prompt
  // at once, `stored_credential` leads to a rollback, and with neither the Reply is empty.
  Cancellations::Outcome outcome = cancellations_.cancel(client_id, context);
  if (outcome.under_way) {
    handler_.cancel_prompt(context);
  }
  if (!outcome.stored_credential) {
    return {};
  }
  // Its answer has been sent, and the client will not take it: the passkey goes, on the vault's
  // thread, after whatever work is before it there.
  return {std::nullopt, [this, id = std::move(*outcome.stored_credential)] {
            handler_.roll_back(id);
            return std::optional<std::string>();
          }};
}

std::string Dispatcher::answered(std::uint32_t client_id, std::uint32_t sequence_number,
                                 const Answer& answer) const {
  // Called on the loop's thread for immediate answers and from the vault's work for the others.
  // The event is written before the caller sends the text, so an `answered` line does not prove
  // delivery.
  std::string text = write_answer(sequence_number, answer);
  events_.write(EventLine("answered")
                    .add("client_id", client_id)
                    .add("sequence_number", sequence_number)
                    .add("text", text));
  return text;
}

}  // namespace quorvalin_desktop

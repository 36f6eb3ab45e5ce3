#include "autofill_provider/receive_loop.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "autofill_provider/log_text.hpp"
#include "autofill_provider/messages/incoming_message.hpp"
#include "core/eventlog/event.hpp"
#include "core/ipc/async/local_bell.hpp"

namespace autofill_provider {

namespace {

constexpr const char* kTarget = "autofill_provider";

// A duration with its unit, in the largest unit that keeps the figure at 1 or more.
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const auto ns = static_cast<double>(elapsed.count());
  if (ns < 1e3) {
    return fmt::format("{}ns", elapsed.count());
  }
  if (ns < 1e6) {
    return fmt::format("{:.3f}µs", ns / 1e3);
  }
  if (ns < 1e9) {
    return fmt::format("{:.3f}ms", ns / 1e6);
  }
  return fmt::format("{:.3f}s", ns / 1e9);
}

// An error event whose fields carry a received text, cut for the log (see log_text.hpp).
void log_received(std::string message, std::string name, std::string_view text,
                  std::vector<eventlog::Field> fields = {}) {
  if (!eventlog::enabled(eventlog::Level::Error)) {
    return;
  }
  add_received_text(fields, std::move(name), text);
  eventlog::emit({kTarget, eventlog::Level::Error, std::move(message), std::move(fields)});
}

void deliver(CallbackRegistry::Entry& entry, ResponseMessage& response) {
  if (QuorvalinError* error = std::get_if<QuorvalinError>(&response.value)) {
    log_received("Error processing message", "error", error->debug());  // the desktop's text
    entry.callback.error(std::move(*error));
    return;
  }
  const JsonPayload& payload = std::get<JsonPayload>(response.value);
  if (std::optional<std::string> conversion_error = entry.callback.complete(payload.value())) {
    QV_EVENT(eventlog::Level::Error, kTarget, "Error deserializing message",
             {"error", *conversion_error});
    // The request ends here: left uncalled, its caller would wait for its own time limit.
    entry.callback.error(
        QuorvalinError::internal(std::string(kUnconvertibleAnswer) + *conversion_error));
  }
}

// Takes the entry waiting for answer `n` and hands it to `deliver`, with the registry locked.
template <class Deliver>
void route(std::uint32_t n, CallbackRegistry& registry, Deliver&& deliver) {
  registry.take(n, kWorkerPoisoned, [&](std::optional<CallbackRegistry::Entry>& entry) {
    if (!entry) {
      QV_EVENT(eventlog::Level::Error, kTarget, "No callback found for sequence number",
               {"sequence_number", std::to_string(n)});
      return;
    }
    QV_EVENT(eventlog::Level::Info, kTarget,
             "Time to process request: " +
                 format_elapsed(CallbackRegistry::Clock::now() - entry->created));
    deliver(*entry);
  });
}

// A text refused as a whole that still names the request it answers ends that request, as an
// answer that does not convert does.
void end_unreadable(std::uint32_t n, const std::string& reader_error, CallbackRegistry& registry) {
  route(n, registry, [&](CallbackRegistry::Entry& entry) {
    entry.callback.error(
        QuorvalinError::internal(std::string(kUnconvertibleAnswer) + reader_error));
  });
}

}  // namespace

asio::awaitable<void> receive_loop(desktop_core::ipc::Receiver<std::string> incoming,
                                   std::shared_ptr<SharedClientState> state) {
  // The connection task feeds the channel from this executor: each of its sends runs this loop on
  // the spot, up to its next wait, instead of queueing its resumption.
  desktop_core::ipc::LocalBell bell(co_await asio::this_coro::executor);
  while (std::optional<std::string> text = co_await incoming.async_receive(bell)) {
    std::optional<std::uint32_t> answered;
    ReadResult<IncomingMessage> message = read_incoming_message(*text, &answered);
    if (!message) {
      // The `message` field replaces the event's message: the line begins with the text.
      log_received("Error deserializing message", "message", *text, {{"error", message.error()}});
      if (answered) {
        end_unreadable(*answered, message.error(), state->registry);
      }
      continue;
    }
    if (const auto* command = std::get_if<CommandMessage>(&message.value())) {
      if (*command == CommandMessage::Disconnected) {
        break;
      }
      QV_EVENT(eventlog::Level::Info, kTarget, "Connected to server");
      state->status.store(static_cast<std::uint8_t>(ConnectionStatus::Connected),
                          std::memory_order_release);
      continue;
    }
    ResponseMessage& response = std::get<ResponseMessage>(message.value());
    route(response.sequenceNumber, state->registry,
          [&](CallbackRegistry::Entry& entry) { deliver(entry, response); });
  }
  QV_EVENT(eventlog::Level::Info, kTarget, "Disconnected from server");
  state->status.store(static_cast<std::uint8_t>(ConnectionStatus::Disconnected),
                      std::memory_order_release);
  incoming.reset();
  state.reset();
}

}  // namespace autofill_provider

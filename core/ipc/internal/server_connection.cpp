#include "core/ipc/internal/server_connection.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/eventlog/event.hpp"
#include "core/ipc/async/event_select.hpp"
#include "core/ipc/async/wakeup.hpp"
#include "core/ipc/wire/announcement_reader.hpp"
#include "core/ipc/wire/framed_stream.hpp"
#include "core/ipc/wire/utf8.hpp"

namespace desktop_core::ipc::server {
namespace {

using eventlog::Level;

struct Cancelled {};
struct AnnouncementOverdue {};
using Event = std::variant<Cancelled, AnnouncementOverdue, FrameRead, BroadcastItem,
                           std::optional<std::string>>;

// Event sources, in the order they are added to the select.
enum SourceIndex : std::size_t { kCancel, kFrame, kDeadline, kBroadcast, kTargeted };

// How an announced connection ends.
struct Ending {
  std::optional<std::string> error;  // the error's display text; nullopt for the orderly endings
  bool tell_consumer = false;        // whether it delivers Disconnected
};

Ending orderly(bool tell_consumer) {
  return {std::nullopt, tell_consumer};
}

class Connection {
 public:
  Connection(asio::local::stream_protocol::socket socket, ConnectionContext context,
             const asio::any_io_executor& executor)
      : context_(std::move(context)),
        id_text_(std::to_string(context_.client_id)),
        stream_(std::move(socket)),
        deadline_(executor),
        parked_(executor),
        select_(executor) {}

  asio::awaitable<std::optional<std::string>> run() {
    select_.add([this]() -> asio::awaitable<Event> {
      co_await context_.shared->cancel.wait();
      co_return Cancelled{};
    });
    select_.add([this]() -> asio::awaitable<Event> { co_return co_await stream_.read_frame(); });
    deadline_.expires_after(context_.shared->options.announcement_limit);
    select_.add([this]() -> asio::awaitable<Event> { co_return co_await announcement_deadline(); });
    std::optional<std::string> error;
    if (!co_await await_announcement(error)) {
      co_return error;
    }
    deadline_.cancel();
    // Registered from here on: every ending goes through finish().
    if (auto lost = co_await deliver(MessageKind::Connected, &announcement_)) {
      Ending ending{std::move(lost), false};  // the consumer is gone
      co_return co_await finish(ending);
    }
    select_.add(
        [this]() -> asio::awaitable<Event> { co_return co_await context_.broadcast.receive(); });
    select_.add(
        [this]() -> asio::awaitable<Event> { co_return co_await targeted_.async_receive(); });
    Ending ending = co_await relay();
    co_return co_await finish(ending);
  }

  // Stops every source, then closes the socket. Must run before the connection goes away.
  asio::awaitable<void> close() {
    co_await select_.close();
    stream_.close();
  }

 private:
  // Yields once, when the announcement limit passes first. Disarmed (the announcement came in
  // time) or once it has fired, it parks until the select closes: a timer that has expired would
  // otherwise complete again at once on every turn.
  asio::awaitable<Event> announcement_deadline() {
    if (!deadline_over_) {
      auto [error] =
          co_await deadline_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      deadline_over_ = true;
      if (!error) {
        co_return AnnouncementOverdue{};
      }
    }
    co_await parked_.wait();  // nobody wakes it: only the select's closing ends this wait
    co_return AnnouncementOverdue{};
  }

  // True once the client has announced itself and is registered; otherwise `error` says how the
  // connection ends (nullopt: quietly, or with the refusal logged here).
  asio::awaitable<bool> await_announcement(std::optional<std::string>& error) {
    Selected<Event> first = co_await select_.next();
    if (first.source == kCancel) {
      co_return false;
    }
    if (first.source == kDeadline) {
      const auto limit = context_.shared->options.announcement_limit;
      refuse_announcement(fmt::format("no announcement within {} ms", limit.count()));
      co_return false;
    }
    FrameRead& read = std::get<FrameRead>(first.event);
    if (read.kind == FrameRead::Kind::End) {
      co_return false;
    }
    if (read.kind == FrameRead::Kind::Error) {
      error = std::move(read.text);
      co_return false;
    }
    if (auto invalid = utf8_error(read.text)) {
      error = std::move(invalid);
      co_return false;
    }
    const AnnouncementRead announcement = read_announcement(read.text);
    if (!announcement.announcement) {
      refuse_announcement(announcement.error);
      co_return false;
    }
    announcement_ = std::move(read.text);
    auto [sender, receiver] = make_channel<std::string>(kTargetedCapacity);
    targeted_ = std::move(receiver);
    token_ = context_.shared->registry.insert(context_.client_id, std::move(sender));
    co_return true;
  }

  void refuse_announcement(const std::string& reason) {
    QV_EVENT(Level::Error, kLogTarget, "Client did not announce itself, dropping connection.",
             {"client_id", id_text_}, {"error", reason});
  }

  // One event per turn until the connection ends.
  asio::awaitable<Ending> relay() {
    while (true) {
      Selected<Event> selected = co_await select_.next();
      switch (selected.source) {
        case kCancel:
          QV_EVENT(Level::Info, kLogTarget, "Client cancelled.", {"client_id", id_text_});
          co_return orderly(false);  // stopping never waits on the consumer
        case kDeadline:
          break;  // it passed while the announcement was being handled: too late to matter
        case kBroadcast: {
          const BroadcastItem& item = std::get<BroadcastItem>(selected.event);
          if (!item.message) {
            QV_EVENT(Level::Error, kLogTarget, "Error reading message", {"error", item.error});
            // The queue closes only as the Server goes, which is the server stopping (as for
            // cancellation); a lag is this client's own ending.
            co_return orderly(item.error != kBroadcastClosedError);
          }
          if (auto error = co_await stream_.write_frame(*item.message)) {
            co_return Ending{std::move(error), true};
          }
          break;
        }
        case kTargeted: {
          const auto& text = std::get<std::optional<std::string>>(selected.event);
          if (!text) {
            // Only a later registration under our number closes it, and that one's Connected
            // already told the consumer that the number has a new owner.
            QV_EVENT(Level::Info, kLogTarget, "Targeted channel closed.", {"client_id", id_text_});
            co_return orderly(false);
          }
          if (auto error = co_await stream_.write_frame(*text)) {
            co_return Ending{std::move(error), true};
          }
          break;
        }
        default: {
          FrameRead& read = std::get<FrameRead>(selected.event);
          if (read.kind == FrameRead::Kind::Payload) {
            if (auto ending = co_await on_frame(std::move(read.text))) {
              co_return std::move(*ending);
            }
            break;
          }
          if (read.kind == FrameRead::Kind::End) {
            QV_EVENT(Level::Info, kLogTarget, "Client disconnected.", {"client_id", id_text_});
          } else {
            QV_EVENT(Level::Error, kLogTarget, "Error reading from client", {"client_id", id_text_},
                     {"error", read.text});
          }
          co_return orderly(true);
        }
      }
    }
  }

  // A frame after the announcement: strictly UTF-8, handed to the consumer. nullopt while the
  // connection goes on.
  asio::awaitable<std::optional<Ending>> on_frame(std::string payload) {
    if (auto error = utf8_error(payload)) {
      co_return Ending{std::move(error), true};
    }
    if (auto lost = co_await deliver(MessageKind::Message, &payload)) {
      co_return Ending{std::move(lost), false};
    }
    co_return std::nullopt;
  }

  // The end of an announced connection: its entry goes first, so that once the consumer has seen
  // Disconnected, send_to for the number fails as "not connected".
  asio::awaitable<std::optional<std::string>> finish(Ending& ending) {
    context_.shared->registry.remove(context_.client_id, token_);
    if (ending.tell_consumer) {
      std::optional<std::string> lost = co_await deliver(MessageKind::Disconnected, nullptr);
      if (lost && !ending.error) {
        ending.error = std::move(lost);
      }
    }
    co_return std::move(ending.error);
  }

  // Puts one event into the consumer queue, waiting for room; `text` (null for none) is moved
  // from. nullopt once delivered, otherwise the queue's error text (the consumer is gone). The
  // event is built here, not at the call: g++ 12 mishandles temporaries that are passed by value
  // into a coroutine.
  asio::awaitable<std::optional<std::string>> deliver(MessageKind kind, std::string* text) {
    Message message{context_.client_id, kind, std::nullopt};
    if (text != nullptr) {
      message.message = std::move(*text);
    }
    auto error = co_await context_.consumer.async_send(std::move(message));
    if (error) {
      co_return std::string(send_error_text(*error));
    }
    co_return std::nullopt;
  }

  ConnectionContext context_;
  const std::string id_text_;  // the client number as logged
  FramedStream stream_;
  asio::steady_timer deadline_;  // the announcement limit
  bool deadline_over_ = false;   // fired, or disarmed by the announcement
  Wakeup parked_;
  std::string announcement_;
  Receiver<std::string> targeted_;
  ClientRegistry::Token token_ = 0;
  // Last, so that it goes first: its sources use the members above.
  EventSelect<Event> select_;
};

}  // namespace

// g++ 12 takes the coroutine frame's sized operator delete, once inlined here, for a mismatch
// with the frame's operator new; clang sees nothing wrong.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::optional<std::string>> run_connection(
    asio::local::stream_protocol::socket socket, ConnectionContext context) {
  Connection connection(std::move(socket), std::move(context), co_await asio::this_coro::executor);
  std::optional<std::string> error = co_await connection.run();
  co_await connection.close();
  co_return error;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace desktop_core::ipc::server

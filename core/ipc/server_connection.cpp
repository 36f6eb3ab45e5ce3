#include "core/ipc/server_connection.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include <asio/this_coro.hpp>

#include "core/ipc/announcement_reader.hpp"
#include "core/ipc/codec.hpp"
#include "core/ipc/event_select.hpp"
#include "core/ipc/utf8.hpp"
#include "core/log/event.hpp"

namespace desktop_core::ipc::server {
namespace {

using eventlog::Level;

struct Cancelled {};
using Event = std::variant<Cancelled, FrameRead, BroadcastItem, std::optional<std::string>>;

// Event sources, in the order they are added to the select.
enum SourceIndex : std::size_t { kCancel, kFrame, kBroadcast, kTargeted };

// How a connection ends: nullopt for the orderly endings, otherwise the error's display text.
using Ending = std::optional<std::string>;

class Connection {
 public:
  Connection(asio::local::stream_protocol::socket socket, ConnectionContext context,
             const asio::any_io_executor& executor)
      : context_(std::move(context)),
        id_text_(std::to_string(context_.client_id)),
        stream_(internal_ipc_codec(std::move(socket))),
        select_(executor) {}

  asio::awaitable<Ending> run() {
    select_.add([this]() -> asio::awaitable<Event> {
      co_await context_.shared->cancel.wait();
      co_return Cancelled{};
    });
    select_.add([this]() -> asio::awaitable<Event> { co_return co_await stream_.read_frame(); });
    Ending ending;
    if (!co_await await_announcement(ending)) {
      co_return ending;
    }
    if (auto error = co_await deliver(MessageKind::Connected, &announcement_)) {
      co_return error;  // the registry entry stays, as for every error ending
    }
    select_.add(
        [this]() -> asio::awaitable<Event> { co_return co_await context_.broadcast.receive(); });
    select_.add(
        [this]() -> asio::awaitable<Event> { co_return co_await targeted_.async_receive(); });
    co_return co_await relay();
  }

  // Stops every source, then closes the socket. Must run before the connection goes away.
  asio::awaitable<void> close() {
    co_await select_.close();
    stream_.close();
  }

 private:
  // True once the client has announced itself and is registered; otherwise `ending` says how the
  // connection ends.
  asio::awaitable<bool> await_announcement(Ending& ending) {
    Selected<Event> first = co_await select_.next();
    if (first.source == kCancel) {
      co_return false;
    }
    FrameRead& read = std::get<FrameRead>(first.event);
    if (read.kind == FrameRead::Kind::End) {
      co_return false;
    }
    if (read.kind == FrameRead::Kind::Error) {
      ending = std::move(read.text);
      co_return false;
    }
    if (auto error = utf8_error(read.text)) {
      ending = std::move(error);
      co_return false;
    }
    const AnnouncementRead announcement = read_announcement(read.text);
    if (!announcement.announcement) {
      QV_EVENT(Level::Error, kLogTarget, "Client did not announce itself, dropping connection.",
               {"client_id", id_text_}, {"error", announcement.error});
      co_return false;
    }
    announcement_ = std::move(read.text);
    auto [sender, receiver] = make_channel<std::string>(kTargetedCapacity);
    targeted_ = std::move(receiver);
    token_ = context_.shared->registry.insert(context_.client_id, std::move(sender));
    co_return true;
  }

  // One event per turn until the connection ends.
  asio::awaitable<Ending> relay() {
    while (true) {
      Selected<Event> selected = co_await select_.next();
      switch (selected.source) {
        case kCancel:
          QV_EVENT(Level::Info, kLogTarget, "Client cancelled.", {"client_id", id_text_});
          co_return end_orderly();
        case kBroadcast: {
          const BroadcastItem& item = std::get<BroadcastItem>(selected.event);
          if (!item.message) {
            QV_EVENT(Level::Error, kLogTarget, "Error reading message", {"error", item.error});
            co_return end_orderly();
          }
          if (auto error = co_await stream_.write_frame(*item.message)) {
            co_return error;
          }
          break;
        }
        case kTargeted: {
          const auto& text = std::get<std::optional<std::string>>(selected.event);
          if (!text) {
            QV_EVENT(Level::Info, kLogTarget, "Targeted channel closed.", {"client_id", id_text_});
            co_return end_orderly();
          }
          if (auto error = co_await stream_.write_frame(*text)) {
            co_return error;
          }
          break;
        }
        default: {
          FrameRead& read = std::get<FrameRead>(selected.event);
          if (read.kind == FrameRead::Kind::Payload) {
            if (auto error = co_await on_frame(std::move(read.text))) {
              co_return error;
            }
            break;
          }
          if (read.kind == FrameRead::Kind::End) {
            QV_EVENT(Level::Info, kLogTarget, "Client disconnected.", {"client_id", id_text_});
          } else {
            QV_EVENT(Level::Error, kLogTarget, "Error reading from client", {"client_id", id_text_},
                     {"error", read.text});
          }
          if (auto error = co_await deliver(MessageKind::Disconnected, nullptr)) {
            co_return error;
          }
          co_return end_orderly();
        }
      }
    }
  }

  // A frame after the announcement: strictly UTF-8, handed to the consumer.
  asio::awaitable<Ending> on_frame(std::string payload) {
    if (auto error = utf8_error(payload)) {
      co_return error;
    }
    co_return co_await deliver(MessageKind::Message, &payload);
  }

  // Puts one event into the consumer queue, waiting for room; `text` (null for none) is moved
  // from. The event is built here, not at the call: g++ 12 mishandles temporaries that are passed
  // by value into a coroutine.
  asio::awaitable<Ending> deliver(MessageKind kind, std::string* text) {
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

  Ending end_orderly() {
    context_.shared->registry.remove(context_.client_id, token_);
    return std::nullopt;
  }

  ConnectionContext context_;
  const std::string id_text_;  // the client number as logged
  FramedStream stream_;
  std::string announcement_;
  Receiver<std::string> targeted_;
  ClientRegistry::Token token_ = 0;
  // Last, so that it goes first: its sources use the members above.
  EventSelect<Event> select_;
};

}  // namespace

asio::awaitable<std::optional<std::string>> run_connection(
    asio::local::stream_protocol::socket socket, ConnectionContext context) {
  Connection connection(std::move(socket), std::move(context), co_await asio::this_coro::executor);
  Ending ending = co_await connection.run();
  co_await connection.close();
  co_return ending;
}

}  // namespace desktop_core::ipc::server

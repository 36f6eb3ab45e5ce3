#include "core/ipc/client.hpp"

#include <system_error>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <sys/un.h>

#include "core/ipc/codec.hpp"
#include "core/ipc/event_select.hpp"
#include "core/ipc/utf8.hpp"
#include "core/log/event.hpp"

namespace desktop_core::ipc::client {
namespace {

constexpr const char* kTarget = "desktop_core::ipc::client";
using Socket = asio::local::stream_protocol::socket;

// The endpoint for a file-system path, or the reason it cannot be one. An empty path or one with
// a NUL byte would name an abstract socket instead of a file, so those are refused too.
std::variant<asio::local::stream_protocol::endpoint, std::string> socket_address(
    const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::make_error_code(std::errc::invalid_argument).message();
  }
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    return std::make_error_code(std::errc::filename_too_long).message();
  }
  return asio::local::stream_protocol::endpoint(path);
}

// Closes the socket and releases both channel ends when the run ends, however it ends.
struct Resources {
  FramedStream& stream;
  Sender<std::string>& incoming;
  Receiver<std::string>& outgoing;
  ~Resources() {
    stream.close();
    incoming.reset();
    outgoing.reset();
  }
};

// One event of the relay loop: a string (or the closing) from the outgoing channel, or what a
// read of the socket gave.
using RelayEvent = std::variant<std::optional<std::string>, FrameRead>;

enum class Ending { Orderly, Error };
struct Outcome {
  Ending ending;
  std::string error;  // Ending::Error only
};

// Handles one frame read; nullopt means the loop goes on.
asio::awaitable<std::optional<Outcome>> handle_read(FrameRead read, Sender<std::string>& incoming) {
  switch (read.kind) {
    case FrameRead::Kind::Payload:
      if (auto error = co_await incoming.async_send(to_text_replacing_invalid(read.text))) {
        co_return Outcome{Ending::Error, send_error_text(*error)};
      }
      co_return std::nullopt;
    case FrameRead::Kind::End:
      QV_EVENT(eventlog::Level::Info, kTarget, "Connection closed");
      co_return Outcome{Ending::Orderly, {}};
    case FrameRead::Kind::Error:
      QV_EVENT(eventlog::Level::Error, kTarget, "Error reading from IPC server",
               {"error", read.text});
      co_return Outcome{Ending::Orderly, {}};
  }
  co_return Outcome{Ending::Orderly, {}};
}

// Relays until one side ends; returns how the connection ended.
asio::awaitable<Outcome> relay(FramedStream& stream, Sender<std::string>& incoming,
                               Receiver<std::string>& outgoing) {
  EventSelect<RelayEvent> select(co_await asio::this_coro::executor);
  select.add([&outgoing]() -> asio::awaitable<RelayEvent> {
    co_return RelayEvent(std::in_place_index<0>, co_await outgoing.async_receive());
  });
  select.add([&stream]() -> asio::awaitable<RelayEvent> {
    co_return RelayEvent(std::in_place_index<1>, co_await stream.read_frame());
  });
  std::optional<Outcome> outcome;
  while (!outcome) {
    Selected<RelayEvent> selected = co_await select.next();
    if (auto* message = std::get_if<0>(&selected.event)) {
      if (!*message) {
        QV_EVENT(eventlog::Level::Info, kTarget, "Client channel closed");
        outcome = Outcome{Ending::Orderly, {}};
      } else if (auto error = co_await stream.write_frame(**message)) {
        outcome = Outcome{Ending::Error, std::move(*error)};
      }
    } else {
      outcome = co_await handle_read(std::get<1>(std::move(selected.event)), incoming);
    }
  }
  // The pending read and receive refer to `stream` and `outgoing`: end them before returning.
  co_await select.close();
  co_return std::move(*outcome);
}

}  // namespace

// g++ 12 takes the coroutine frame's sized operator delete, once inlined here, for a mismatch
// with the frame's operator new; clang sees nothing wrong.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::optional<std::string>> connect(std::string path,
                                                    ClientAnnouncement announcement,
                                                    Sender<std::string> incoming,
                                                    Receiver<std::string> outgoing) {
  constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
  QV_EVENT(eventlog::Level::Info, kTarget, "Attempting to connect",
           {"path", eventlog::quoted(path)});
  FramedStream stream = internal_ipc_codec(Socket(co_await asio::this_coro::executor));
  Resources resources{stream, incoming, outgoing};

  auto address = socket_address(path);
  if (auto* reason = std::get_if<std::string>(&address)) {
    co_return std::move(*reason);
  }
  Socket socket(co_await asio::this_coro::executor);
  auto [connect_error] = co_await socket.async_connect(
      std::get<asio::local::stream_protocol::endpoint>(address), kAsTuple);
  if (connect_error) {
    co_return connect_error.message();
  }
  stream = internal_ipc_codec(std::move(socket));

  if (auto error = co_await stream.write_frame(announcement.to_json())) {
    co_return error;
  }
  QV_EVENT(eventlog::Level::Info, kTarget, "Connected", {"path", eventlog::quoted(path)});
  if (auto error = co_await incoming.async_send(kConnectedCommand)) {
    co_return send_error_text(*error);
  }

  Outcome outcome = co_await relay(stream, incoming, outgoing);
  if (outcome.ending == Ending::Error) {
    co_return std::move(outcome.error);
  }
  // The consumer may be gone by now; that does not change an orderly end.
  co_await incoming.async_send(kDisconnectedCommand);
  co_return std::nullopt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace desktop_core::ipc::client

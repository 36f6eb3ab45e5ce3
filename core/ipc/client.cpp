#include "core/ipc/client.hpp"

#include <random>
#include <system_error>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <sys/un.h>
#include <unistd.h>

#include "core/eventlog/event.hpp"
#include "core/ipc/async/direct_wakeup.hpp"
#include "core/ipc/async/doorbell.hpp"
#include "core/ipc/internal/peer_credentials.hpp"
#include "core/ipc/wire/framed_stream.hpp"
#include "core/ipc/wire/utf8.hpp"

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

// Only a server of our own user may hear our requests: they carry what the vault is asked for,
// and a socket path in a shared or tampered directory could lead to anyone's listener. nullopt
// when the server is ours; otherwise why the connection fails.
std::optional<std::string> check_server_user(Socket& socket) {
  const PeerCredentialsRead peer = read_peer_credentials(socket.native_handle());
  if (!peer.credentials) {
    return "could not read the server's credentials: " + peer.error;
  }
  if (peer.credentials->uid != ::geteuid()) {
    QV_EVENT(eventlog::Level::Error, kTarget, "Server of another user refused.",
             {"uid", std::to_string(peer.credentials->uid)},
             {"pid", std::to_string(peer.credentials->pid)});
    return "the server runs as another user (uid " + std::to_string(peer.credentials->uid) + ")";
  }
  return std::nullopt;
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

// While a frame write waits for the server to make room, the socket is still drained into the
// decoder's buffer (the frames are handled only after the write), up to this many bytes: a server
// that itself stops reading while it writes would otherwise deadlock with us under load.
constexpr std::size_t kReadAheadWhileWriting = 4 * 1024 * 1024;

// The relay's socket reads. A read is made only when the socket may hold bytes: at first, and
// after each readiness report; once a read finds it drained, a readiness wait is started at once,
// before the runtime polls again, so that an arrival after the read is reported to that wait
// whatever the edge-triggered reactor does with one that nobody waited for. So no read is made
// only to find the socket empty: a wake-up costs the wait's start (Asio re-arms the descriptor,
// one epoll_ctl) and one read. Each report wakes the relay.
class SocketReads {
 public:
  SocketReads(FramedStream& stream, DirectWakeup& wakeup) : stream_(stream), wakeup_(wakeup) {}

  bool waiting() const { return waiting_; }
  bool may_have_bytes() const { return may_have_bytes_ && !stream_.read_finished(); }

  // One read of what the socket has, if it may have something.
  void read_now() {
    if (!may_have_bytes()) {
      return;
    }
    if (stream_.read_now() == FramedStream::ReadNow::Drained) {
      may_have_bytes_ = false;
      wait_for_readiness();
    }
  }

  // Keeps reading while the relay's frame write is in progress.
  void set_writing(bool writing) {
    writing_ = writing;
    read_ahead();
  }

 private:
  void wait_for_readiness() {
    if (waiting_) {
      return;
    }
    waiting_ = true;
    stream_.async_wait_readable([this, share = wakeup_.share()] {
      waiting_ = false;
      may_have_bytes_ = true;
      read_ahead();
      DirectWakeup::wake(share);  // last: the relay may end here
    });
  }

  void read_ahead() {
    while (writing_ && may_have_bytes() && stream_.buffered_bytes() < kReadAheadWhileWriting) {
      read_now();
    }
  }

  FramedStream& stream_;
  DirectWakeup& wakeup_;
  bool may_have_bytes_ = true;
  bool waiting_ = false;
  bool writing_ = false;
};

// Relays until one side ends; returns how the connection ended.
//
// One coroutine does the whole loop, so that an event that is already there (a frame in the bytes
// read so far, a queued outgoing message) is handled without any hand-off. Only when neither side
// has anything does it wait, with at most one socket readiness wait and one doorbell wait pending,
// each of which resumes it from its own completion handler (DirectWakeup: no wake-up goes through
// the scheduler's queue); the request path rings the doorbell from its threads.
//
// Why not an EventSelect, as the server's connection task uses: the relay is on the path of every
// request, and it must go on reading while a write waits.
//   - Each select source is a coroutine of its own that parks its event and waits to be let go on,
//     so every message would take hand-offs through the io_context's queue, and a request thread
//     would wake its source by posting to that queue (async/README.md says what a post costs).
//   - A select's frame source stops once it has parked one frame, so nothing would read the socket
//     while a turn writes. With both ends stopping to read while they write, a server that writes
//     while we write fills both socket buffers and neither end moves again: the multi-threaded
//     request test deadlocked that way under load (KeepsReadingWhileAWriteWaitsForTheServer in
//     tests/client_test.cpp shows it). One end that reads while it writes is enough, so the
//     server's connection task, which waits on five sources of its own (cancellation, the
//     announcement limit, the socket, the broadcast and the targeted queue), stays on the select.
// Fairness is the select's all the same: one event per turn, chosen at random when both are ready.
asio::awaitable<Outcome> relay(FramedStream& stream, Sender<std::string>& incoming,
                               Receiver<std::string>& outgoing) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  Doorbell outgoing_bell(executor);
  DirectWakeup wakeup;  // a wake-up while the relay is busy is dropped: it looks first
  SocketReads reads(stream, wakeup);
  bool ringing = false;
  std::minstd_rand random(std::random_device{}());
  std::optional<Outcome> outcome;
  while (!outcome) {
    bool frame_ready = stream.frame_ready();
    if (!frame_ready && reads.may_have_bytes()) {
      reads.read_now();
      frame_ready = stream.frame_ready();
      if (!frame_ready && reads.may_have_bytes()) {
        continue;  // a whole chunk and still no whole frame: read on
      }
    }
    const bool message_ready = outgoing.ready_or_park(outgoing_bell);
    if (!frame_ready && !message_ready) {
      // The socket is drained, so its readiness wait is pending.
      if (!ringing) {
        ringing = outgoing_bell.wait_unless_rung([&ringing, share = wakeup.share()] {
          ringing = false;
          DirectWakeup::wake(share);  // last: the relay may end here
        });
        if (!ringing) {
          continue;  // rung since the relay last looked
        }
      }
      co_await wakeup.wait();
      continue;
    }
    // Both ready: either, with equal chance, so that neither direction starves the other.
    if (message_ready && (!frame_ready || std::uniform_int_distribution<int>(0, 1)(random) == 0)) {
      std::optional<std::string> message = outgoing.try_receive();
      if (!message) {
        QV_EVENT(eventlog::Level::Info, kTarget, "Client channel closed");
        outcome = Outcome{Ending::Orderly, {}};
        continue;
      }
      reads.set_writing(true);
      std::optional<std::string> error = co_await stream.write_frame(*message);
      reads.set_writing(false);
      if (error) {
        outcome = Outcome{Ending::Error, std::move(*error)};
      }
    } else {
      outcome = co_await handle_read(std::move(*stream.buffered_frame()), incoming);
    }
  }
  // The pending operations refer to this frame: end them before returning.
  stream.cancel_fill();
  outgoing_bell.cancel();
  while (reads.waiting() || ringing) {
    co_await wakeup.wait();
  }
  co_return std::move(*outcome);
}

}  // namespace

// g++ 12 takes the coroutine frame's sized operator delete, once inlined here, for a mismatch
// with the frame's operator new; clang sees nothing wrong.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<std::optional<std::string>> run_connection(std::string path,
                                                           ClientAnnouncement announcement,
                                                           Sender<std::string> incoming,
                                                           Receiver<std::string> outgoing) {
  constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
  QV_EVENT(eventlog::Level::Info, kTarget, "Attempting to connect",
           {"path", eventlog::quoted(path)});
  FramedStream stream(Socket(co_await asio::this_coro::executor));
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
  if (auto refusal = check_server_user(socket)) {
    co_return std::move(*refusal);  // nothing written: not even the announcement
  }
  stream = FramedStream(std::move(socket));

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

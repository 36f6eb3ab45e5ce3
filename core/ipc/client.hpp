#pragma once
// The IPC client's connection task: one run of `run_connection` is one connection to the desktop
// application's endpoint, from the connect attempt to its end. It never reconnects; a new attempt
// is a new call. The core runs it on its worker thread.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/ipc/async/channel.hpp"
#include "core/ipc/wire/announcement.hpp"

namespace desktop_core::ipc::client {

// Texts the connection itself puts into the incoming channel.
inline constexpr const char* kConnectedCommand = R"({"command":"connected"})";
inline constexpr const char* kDisconnectedCommand = R"({"command":"disconnected"})";

// Connects to the Unix-domain stream socket at `path`, checks that the server runs as our own
// user, writes `announcement` as the first frame, puts kConnectedCommand into `incoming`, and then
// relays: every string taken from `outgoing` becomes one frame, every frame received becomes one
// string in `incoming` (ill-formed UTF-8 replaced by U+FFFD). One event is handled per turn; when
// both directions are ready the turn picks one at random. While a frame write waits for the
// server to read, the socket is still drained into the decoder's buffer (up to 4 MiB), so that a
// server which writes without reading cannot deadlock the two; the frames read meanwhile are
// handled after the write.
//
// The server's user is the one the kernel recorded for its socket (SO_PEERCRED). A server of
// another user is logged as an error ("Server of another user refused.", with its `uid` and
// `pid`) and fails the run as a failed connect does, before anything is written to it.
//
// Completes with nullopt for an orderly end, after putting kDisconnectedCommand into `incoming`:
// every `outgoing` producer released the channel, the server ended the stream, or a read failed
// (logged as an error). Completes with the error's display text otherwise, putting no command:
// the connect or the server's user check failed, a frame write failed, an outgoing string was
// too long ("frame size too big"), or the consumer of `incoming` was gone. Either way the socket
// is closed and both channel ends are released by the time it completes.
//
// Runs on the caller's executor, which must be single-threaded (the channels' rule). Destroying
// the coroutine at a suspension point (the runtime shutting down) closes the socket and releases
// the channel ends without putting any command. Logs under "desktop_core::ipc::client".
asio::awaitable<std::optional<std::string>> run_connection(std::string path,
                                                           ClientAnnouncement announcement,
                                                           Sender<std::string> incoming,
                                                           Receiver<std::string> outgoing);

}  // namespace desktop_core::ipc::client

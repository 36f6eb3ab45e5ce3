#pragma once
// A connected local stream socket wrapped in the frame codec (frame_codec.hpp). Its constructor is
// the one codec configuration that the client and the server both use (4-byte little-endian
// length, at most kMaxFramePayload bytes of payload in either direction, nothing else on the
// wire), so there is no other way to put frames on the socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error_code.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/ipc/wire/frame_codec.hpp"

namespace desktop_core::ipc {

// What one read of the stream yields.
struct FrameRead {
  enum class Kind : std::uint8_t {
    Payload,  // `text` holds the raw payload bytes, unchecked (see utf8.hpp)
    End,      // the peer ended the stream at a frame boundary; `text` is empty
    Error,    // `text` is the error's display text: a socket error, kFrameTooBigError or
              // kBytesRemainingError (the stream ended inside a frame)
  };
  Kind kind = Kind::End;
  std::string text;

  bool operator==(const FrameRead&) const = default;
};

class FramedStream {
 public:
  // Takes over `socket`, which is connected or not yet open (a placeholder to be assigned over).
  explicit FramedStream(asio::local::stream_protocol::socket socket);

  // One read_frame and one write_frame may be outstanding at the same time, started from the
  // socket's single-threaded executor; never two reads or two writes. The stream must outlive
  // both operations.

  // The next frame. After End or Error the stream has nothing more to give.
  asio::awaitable<FrameRead> read_frame();

  // The same step by step, for a loop that waits on the socket and on other things at once:
  // `frame_ready` tells, without taking anything, whether `buffered_frame` has something;
  // `buffered_frame` gives, without waiting, the next frame that the bytes read so far hold, or the
  // end or the read error once the stream has reached it (nullopt: more bytes are needed);
  // `read_now` reads once, without waiting, whatever the socket has; `async_wait_readable` waits
  // until the socket reports readiness and then calls `done()` on the socket's executor, reading
  // nothing; `cancel_fill` makes a pending readiness wait finish at once. A readiness wait counts
  // as the one outstanding read. `done` is not called if the runtime shuts down first.
  //
  // The reactor watches the socket edge-triggered. A caller that has read until `read_now`
  // returned Drained starts the readiness wait in the same handler, with no suspension between,
  // so that bytes arriving after the read are reported to that wait without resting on how the
  // reactor treats an arrival that no wait was pending for (Asio re-arms each wait today).
  bool frame_ready() const { return decoder_.has_next() || read_error_ || at_end_; }
  std::optional<FrameRead> buffered_frame();
  std::size_t buffered_bytes() const { return decoder_.buffered(); }
  // The stream has ended or a read has failed: further reads give nothing.
  bool read_finished() const { return at_end_ || read_error_; }
  enum class ReadNow : std::uint8_t {
    More,      // the read filled its whole chunk: the socket may hold more
    Drained,   // the read came back short or would have blocked: the socket held no more
    Finished,  // the stream ended or the read failed (read_finished)
  };
  ReadNow read_now();
  template <class Done>
  void async_wait_readable(Done done) {
    socket_.async_wait(asio::socket_base::wait_read,
                       [done = std::move(done)](const asio::error_code&) mutable { done(); });
  }
  void cancel_fill();

  // Encodes `payload` as one frame and writes all of it; nullopt on success, otherwise the
  // error's display text (kFrameTooBigError, nothing written, if the payload is too long).
  // `payload` must stay valid until the write completes.
  asio::awaitable<std::optional<std::string>> write_frame(std::string_view payload);

  // Closes the socket; outstanding operations finish with an error. Safe to call more than once.
  void close();
  bool is_open() const { return socket_.is_open(); }

 private:
  // Reads of small frames take whatever else has already arrived, in one system call.
  static constexpr std::size_t kReadChunk = 16 * 1024;

  void record_read(const asio::error_code& error, std::size_t count);

  asio::local::stream_protocol::socket socket_;
  FrameDecoder decoder_;
  bool at_end_ = false;
  std::optional<std::string> read_error_;  // a failed read's display text
};

}  // namespace desktop_core::ipc

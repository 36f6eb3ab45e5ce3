#pragma once
// A connected local stream socket wrapped in the frame codec: the one codec configuration that the
// client and the server both use (4-byte little-endian length, at most kMaxFramePayload bytes of
// payload in either direction, nothing else on the wire).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/ipc/frame_codec.hpp"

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
  explicit FramedStream(asio::local::stream_protocol::socket socket);

  // One read_frame and one write_frame may be outstanding at the same time, started from the
  // socket's single-threaded executor; never two reads or two writes. The stream must outlive
  // both operations.

  // The next frame. After End or Error the stream has nothing more to give.
  asio::awaitable<FrameRead> read_frame();

  // Encodes `payload` as one frame and writes all of it; nullopt on success, otherwise the
  // error's display text (kFrameTooBigError, nothing written, if the payload is too long).
  // `payload` must stay valid until the write completes.
  asio::awaitable<std::optional<std::string>> write_frame(std::string_view payload);

  // Closes the socket; outstanding operations finish with an error. Safe to call more than once.
  void close();
  bool is_open() const { return socket_.is_open(); }

 private:
  asio::local::stream_protocol::socket socket_;
  FrameDecoder decoder_;
  bool at_end_ = false;
};

FramedStream internal_ipc_codec(asio::local::stream_protocol::socket socket);

}  // namespace desktop_core::ipc

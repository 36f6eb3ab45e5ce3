#pragma once
// The pure frame codec: bytes in, bytes out, no I/O. The socket wrapper (framed_stream.hpp), the
// benchmark and the fuzz target all go through these two pieces.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ipc/wire/frame_format.hpp"

namespace desktop_core::ipc {

// The 4 length bytes of a frame of `payload_size` bytes, or nullopt if it is above
// kMaxFramePayload.
std::optional<std::array<char, kFrameHeaderSize>> encode_frame_header(std::size_t payload_size);

// Appends one whole frame (length, then payload) to `out`. Returns kFrameTooBigError and leaves
// `out` untouched if the payload is longer than kMaxFramePayload.
std::optional<std::string> encode_frame(std::string_view payload, std::string& out);

// Cuts a byte stream into frame payloads.
//
// Bytes go in either by `feed` (copied in) or by writing straight into the span that `prepare`
// returns and then calling `commit` (how a socket read fills it without an extra copy). `next`
// then yields each whole buffered frame in order.
//
// Memory follows the bytes received, never the length a header claims: the buffer holds at most
// kGrowth times what is buffered plus the room last asked for, so a peer that announces 1 MiB and
// sends five bytes costs one read's room. A buffer that a large frame grew is given back once
// that frame has been handed out and far less is buffered.
//
// Not thread-safe; one decoder per stream.
class FrameDecoder {
 public:
  enum class Status { Frame, NeedMore, Error };
  struct Next {
    Status status;
    // Frame: the payload, valid until the next call of any member. Error: the error text.
    std::string_view bytes;
  };

  // Writable room for at least `min_size` more bytes (more if the buffer has it). The span is
  // valid until the next call of any member.
  std::span<char> prepare(std::size_t min_size);
  // Declares that the first `count` bytes of the last prepared span hold stream data.
  // REQUIRES: count <= size of that span.
  void commit(std::size_t count);
  void feed(std::string_view bytes);

  // The next whole frame, NeedMore if the buffered bytes end inside a frame (or nothing is
  // buffered), or an Error (kFrameTooBigError) when a length field exceeds the limit. After an
  // error the stream is unusable and every later call reports the same error.
  Next next();

  // Whether next() would give a frame or an error now, without taking anything.
  bool has_next() const;

  // How many more bytes the frame being received needs at least (4 when nothing is buffered).
  std::size_t missing() const;

  // Called at the end of the stream: nullopt if it ended at a frame boundary, otherwise
  // kBytesRemainingError.
  std::optional<std::string_view> finish() const;

  // Bytes received and not yet handed out.
  std::size_t buffered() const { return end_ - begin_; }

  // Bytes the receive buffer takes now.
  std::size_t capacity() const { return capacity_; }

  // A buffer larger than this is given back when at most a quarter of it is still needed.
  static constexpr std::size_t kRetainedCapacity = 64 * 1024;
  // How much larger than the buffered bytes a growing buffer may become.
  static constexpr std::size_t kGrowth = 4;

 private:
  // The payload length in the buffered header. REQUIRES: buffered() >= kFrameHeaderSize.
  std::size_t buffered_length() const;
  // Moves the buffered bytes into a new buffer of `capacity` bytes. REQUIRES: capacity >=
  // buffered().
  void reallocate(std::size_t capacity);

  std::unique_ptr<char[]> buffer_;  // not zero-filled: only committed bytes are ever read
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // one past the last committed byte
  bool failed_ = false;
};

}  // namespace desktop_core::ipc

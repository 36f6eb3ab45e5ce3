#include "core/ipc/wire/framed_stream.hpp"

#include <algorithm>
#include <array>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace desktop_core::ipc {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

FramedStream::FramedStream(asio::local::stream_protocol::socket socket)
    : socket_(std::move(socket)) {
  // Writes are tried at once without waiting (see write_frame); the asynchronous operations work
  // on a non-blocking socket as they do on any other.
  if (socket_.is_open()) {
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
  }
}

std::optional<FrameRead> FramedStream::buffered_frame() {
  const FrameDecoder::Next next = decoder_.next();
  if (next.status == FrameDecoder::Status::Frame) {
    return FrameRead{FrameRead::Kind::Payload, std::string(next.bytes)};
  }
  if (next.status == FrameDecoder::Status::Error) {
    return FrameRead{FrameRead::Kind::Error, std::string(next.bytes)};
  }
  if (read_error_) {
    return FrameRead{FrameRead::Kind::Error, *read_error_};
  }
  if (at_end_) {
    if (const auto error = decoder_.finish()) {
      return FrameRead{FrameRead::Kind::Error, std::string(*error)};
    }
    return FrameRead{FrameRead::Kind::End, {}};
  }
  return std::nullopt;
}

void FramedStream::record_read(const asio::error_code& error, std::size_t count) {
  decoder_.commit(count);
  if (error == asio::error::eof) {
    at_end_ = true;
  } else if (error) {
    read_error_ = error.message();
  }
}

FramedStream::ReadNow FramedStream::read_now() {
  if (read_finished()) {
    return ReadNow::Finished;
  }
  const std::span<char> room = decoder_.prepare(kReadChunk);
  asio::error_code error;
  const std::size_t count = socket_.read_some(asio::buffer(room.data(), room.size()), error);
  if (error == asio::error::would_block) {
    decoder_.commit(0);
    return ReadNow::Drained;
  }
  record_read(error, count);
  if (read_finished()) {
    return ReadNow::Finished;
  }
  // A stream socket's read takes everything queued up to the buffer's size, so a short read
  // means the queue was empty.
  return count < room.size() ? ReadNow::Drained : ReadNow::More;
}

void FramedStream::cancel_fill() {
  asio::error_code ignored;
  socket_.cancel(ignored);
}

asio::awaitable<FrameRead> FramedStream::read_frame() {
  while (true) {
    if (std::optional<FrameRead> frame = buffered_frame()) {
      co_return std::move(*frame);
    }
    const std::span<char> room = decoder_.prepare(kReadChunk);
    auto [error, count] =
        co_await socket_.async_read_some(asio::buffer(room.data(), room.size()), kAsTuple);
    record_read(error, count);
  }
}

asio::awaitable<std::optional<std::string>> FramedStream::write_frame(std::string_view payload) {
  const auto header = encode_frame_header(payload.size());
  if (!header) {
    co_return std::string(kFrameTooBigError);
  }
  // Header and payload go out in one gathered write, so the payload is never copied here.
  std::array<asio::const_buffer, 2> buffers{asio::buffer(*header),
                                            asio::buffer(payload.data(), payload.size())};
  // A frame that fits into the socket's buffer is written at once: the usual case, and it saves
  // the round through the io_context that an asynchronous write's completion takes. Whatever
  // does not fit is written asynchronously.
  asio::error_code error;
  std::size_t written = socket_.write_some(buffers, error);
  if (error && error != asio::error::would_block) {
    co_return error.message();
  }
  for (asio::const_buffer& buffer : buffers) {
    const std::size_t consumed = std::min(written, buffer.size());
    buffer += consumed;
    written -= consumed;
  }
  if (asio::buffer_size(buffers) > 0) {
    auto [write_error, count] = co_await asio::async_write(socket_, buffers, kAsTuple);
    (void)count;
    if (write_error) {
      co_return write_error.message();
    }
  }
  co_return std::nullopt;
}

void FramedStream::close() {
  asio::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace desktop_core::ipc

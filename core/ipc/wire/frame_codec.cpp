/*
 * Turns payloads into length-prefixed frames and cuts a received byte stream back into payloads.
 * Received bytes lie between begin_ and end_ in one buffer: prepare makes room behind end_, commit
 * moves end_ over what was written there, and next moves begin_ past a frame and returns a view
 * into the buffer, not a copy. Space before begin_ is reused only by a later prepare, so a payload
 * view must be used up before that. A length above the limit sets failed_, which nothing resets.
 */
#include "core/ipc/wire/frame_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace desktop_core::ipc {

std::optional<std::array<char, kFrameHeaderSize>> encode_frame_header(std::size_t payload_size) {
  if (payload_size > kMaxFramePayload) {
    return std::nullopt;
  }
  std::array<char, kFrameHeaderSize> header{};
  for (std::size_t i = 0; i < kFrameHeaderSize; ++i) {
    // Lowest byte first: a size of 300 (0x12C) gives 2C 01 00 00.
    header[i] = static_cast<char>((payload_size >> (8 * i)) & 0xFF);
  }
  return header;
}

std::optional<std::string> encode_frame(std::string_view payload, std::string& out) {
  const auto header = encode_frame_header(payload.size());
  if (!header) {
    return std::string(kFrameTooBigError);
  }
  out.reserve(out.size() + kFrameHeaderSize + payload.size());
  out.append(header->data(), header->size());
  out.append(payload);
  return std::nullopt;
}

std::span<char> FrameDecoder::prepare(std::size_t min_size) {
  if (begin_ == end_) {
    begin_ = end_ = 0;  // everything handed out: start over at the front, no copy
  }
  const std::size_t needed = buffered() + min_size;
  // Tested before the room check, since an oversized buffer mostly has room and would then never
  // shrink. With 1 MiB of capacity, nothing buffered and 16 KiB asked for, needed is below the 256
  // KiB quarter, so the buffer drops to 16 KiB.
  if (capacity_ > kRetainedCapacity && needed <= capacity_ / 4) {
    reallocate(needed);  // what a large frame took goes back
  } else if (capacity_ - end_ < min_size) {
    if (needed <= capacity_) {
      // The old and new places of the bytes can overlap, which memcpy does not allow.
      std::memmove(buffer_.get(), buffer_.get() + begin_, buffered());
      end_ -= begin_;
      begin_ = 0;
    } else {
      // Growing by a factor over what has arrived keeps the copying linear in the bytes received
      // and takes a large frame in few steps (each touches fresh memory, which costs more than
      // the copy), while a length field alone never makes us allocate.
      reallocate(std::max(needed, kGrowth * buffered()));
    }
  }
  return {buffer_.get() + end_, capacity_ - end_};
}

void FrameDecoder::reallocate(std::size_t capacity) {
  auto replacement = std::make_unique_for_overwrite<char[]>(capacity);
  const std::size_t kept = buffered();
  if (kept > 0) {
    std::memcpy(replacement.get(), buffer_.get() + begin_, kept);
  }
  buffer_ = std::move(replacement);
  capacity_ = capacity;
  begin_ = 0;
  end_ = kept;
}

void FrameDecoder::commit(std::size_t count) {
  end_ += count;
}

void FrameDecoder::feed(std::string_view bytes) {
  const std::span<char> room = prepare(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

std::size_t FrameDecoder::buffered_length() const {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kFrameHeaderSize; ++i) {
    // Where char is signed, a byte such as 0x80 would sign-extend and set all the higher bits of
    // the length; the unsigned char cast prevents that.
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[begin_ + i]))
              << (8 * i);
  }
  return length;
}

std::size_t FrameDecoder::missing() const {
  if (buffered() < kFrameHeaderSize) {
    return kFrameHeaderSize - buffered();
  }
  const std::size_t length = buffered_length();
  // No further bytes help after an oversized length, so nothing is missing. With a length of 10
  // and 6 bytes buffered, the result is 14 - 6 = 8.
  if (failed_ || length > kMaxFramePayload) {
    return 0;
  }
  const std::size_t frame_size = kFrameHeaderSize + length;
  return frame_size > buffered() ? frame_size - buffered() : 0;
}

FrameDecoder::Next FrameDecoder::next() {
  if (failed_) {
    return {Status::Error, kFrameTooBigError};
  }
  if (buffered() < kFrameHeaderSize) {
    return {Status::NeedMore, {}};
  }
  const std::size_t length = buffered_length();
  if (length > kMaxFramePayload) {
    failed_ = true;
    return {Status::Error, kFrameTooBigError};
  }
  if (buffered() < kFrameHeaderSize + length) {
    return {Status::NeedMore, {}};
  }
  const std::string_view payload(buffer_.get() + begin_ + kFrameHeaderSize, length);
  begin_ += kFrameHeaderSize + length;
  return {Status::Frame, payload};
}

bool FrameDecoder::has_next() const {
  if (failed_) {
    // An error counts as something to take, so a caller does not wait for more bytes first.
    return true;
  }
  if (buffered() < kFrameHeaderSize) {
    return false;
  }
  const std::size_t length = buffered_length();
  return length > kMaxFramePayload || buffered() >= kFrameHeaderSize + length;
}

std::optional<std::string_view> FrameDecoder::finish() const {
  // Comes first because next leaves the oversized header buffered, which would otherwise be
  // reported as remaining bytes.
  if (failed_) {
    return kFrameTooBigError;
  }
  if (buffered() != 0) {
    return kBytesRemainingError;
  }
  return std::nullopt;
}

}  // namespace desktop_core::ipc

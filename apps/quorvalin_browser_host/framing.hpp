#pragma once
// The browsers' native-messaging framing on a byte stream: each message is UTF-8 JSON preceded by
// its length as a 32-bit unsigned integer in native byte order. Either direction carries at most
// kMaxMessageBytes per message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace browser_host {

inline constexpr std::size_t kLengthPrefixBytes = 4;
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// How much of an oversized message is kept, so that its answer can carry the message's id.
inline constexpr std::size_t kOversizedHeadBytes = 4096;

// One message's bytes, at most kMaxMessageBytes of them.
struct Message {
  std::string text;
};
// A message longer than the limit: its bytes were read and dropped, so the stream stays in step.
// `head` is its first bytes (at most kOversizedHeadBytes).
struct Oversized {
  std::uint32_t length = 0;
  std::string head;
};
// The stream ended between two messages: the browser closed the port.
struct EndOfInput {};
// The stream cannot be read on: it ended inside a length prefix or before the bytes its prefix
// announced, or reading failed. `reason` says which, for standard error.
struct BrokenStream {
  std::string reason;
};
using ReadOutcome = std::variant<Message, Oversized, EndOfInput, BrokenStream>;

// Reads the next message from `fd`, blocking until it is complete. Retries reads interrupted by
// signals.
ReadOutcome read_message(int fd);

// The length prefix followed by `text`. REQUIRES: text.size() fits a 32-bit length.
std::string frame(std::string_view text);

// Writes all of `bytes` to `fd`; false when the descriptor refuses them (the reader went away).
bool write_all(int fd, std::string_view bytes);

}  // namespace browser_host

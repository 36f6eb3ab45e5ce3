/*
 * Moves length-prefixed messages over file descriptors with blocking calls. read_message takes the
 * prefix first and then chooses between reading the body and dropping an oversized one, and both
 * paths depend on read_fully to gather short reads. After a message or an oversized one the
 * descriptor stands at the next prefix; after the other outcomes there is nothing more to read in
 * step. In the other direction, frame builds the bytes that write_all sends.
 */
#include "apps/quorvalin_browser_host/framing.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace browser_host {

namespace {

// Reads up to `size` bytes into `data`; the number read, fewer only at the end of the stream.
// Negative when reading fails.
long read_fully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      // A signal arrived before any byte did, so nothing is lost by trying again.
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

std::string read_failure() {
  return std::string("reading standard input failed: ") + std::strerror(errno);
}

// Reads and drops `remaining` bytes; false when the stream ends or fails first.
bool skip(int fd, std::size_t remaining) {
  char buffer[65536];
  while (remaining > 0) {
    const std::size_t chunk = remaining < sizeof buffer ? remaining : sizeof buffer;
    const long got = read_fully(fd, buffer, chunk);
    // A failed read returns -1, which differs from the chunk size too, so failure and early end
    // both land here.
    if (got != static_cast<long>(chunk)) {
      return false;
    }
    remaining -= chunk;
  }
  return true;
}

ReadOutcome read_oversized(int fd, std::uint32_t length) {
  Oversized oversized{length, std::string(kOversizedHeadBytes, '\0')};
  const long got = read_fully(fd, oversized.head.data(), oversized.head.size());
  // The subtraction cannot wrap: only lengths above kMaxMessageBytes come here, and the head is
  // far smaller.
  if (got != static_cast<long>(oversized.head.size()) ||
      !skip(fd, length - oversized.head.size())) {
    return BrokenStream{"the input ended inside a message of " + std::to_string(length) +
                        " bytes (over the limit, being dropped)"};
  }
  return oversized;
}

}  // namespace

ReadOutcome read_message(int fd) {
  char prefix[kLengthPrefixBytes];
  const long got = read_fully(fd, prefix, sizeof prefix);
  if (got < 0) {
    return BrokenStream{read_failure()};
  }
  // No byte at all means the stream ended on a message boundary; one to three bytes mean it was
  // cut inside a prefix.
  if (got == 0) {
    return EndOfInput{};
  }
  if (got != static_cast<long>(sizeof prefix)) {
    return BrokenStream{"the input ended inside a length prefix (" + std::to_string(got) +
                        " of 4 bytes)"};
  }
  std::uint32_t length = 0;
  std::memcpy(&length, prefix, sizeof length);  // native byte order
  // Tested before the body is allocated, since a 32-bit prefix can announce almost 4 GiB. A length
  // of exactly 1048576 is still accepted.
  if (length > kMaxMessageBytes) {
    return read_oversized(fd, length);
  }
  Message message{std::string(length, '\0')};
  const long body = read_fully(fd, message.text.data(), length);
  if (body < 0) {
    return BrokenStream{read_failure()};
  }
  // A zero length passes with an empty text, as read_fully then returns 0 without reading.
  if (body != static_cast<long>(length)) {
    return BrokenStream{"the input ended after " + std::to_string(body) + " of the " +
                        std::to_string(length) + " bytes its length prefix announced"};
  }
  return message;
}

std::string frame(std::string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  std::string out(kLengthPrefixBytes, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  out.append(text);
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A write may take only part of the bytes; the next round sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace browser_host

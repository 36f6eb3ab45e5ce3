/*
 * Walks the text once, copying multi-byte sequences whole and escaping single bytes that could
 * spoil a log line.
 */
#include "platform/authentication_services/internal/log_text.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/utf8.hpp"

namespace platform::authentication_services_internal {
namespace {

void append_escaped(std::string& out, std::uint8_t byte) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool needs_escape(std::uint8_t byte) {
  // The backslash is escaped too, so a literal \x0A in the input gives \x5Cx0A and can't pass for
  // an escaped newline.
  return byte < 0x20 || byte == 0x7F || byte == '\\';
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      if (needs_escape(byte)) {
        append_escaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      // Only this byte is consumed, so a well-formed sequence right after it is kept.
      append_escaped(out, byte);
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace platform::authentication_services_internal

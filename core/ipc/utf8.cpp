#include "core/ipc/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace desktop_core::ipc {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or 0 if it is ill-formed. In that case `*bad_length`
// is the length of its maximal subpart (at least 1): the bytes that one replacement stands for.
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t* bad_length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::uint8_t lead = byte(0);
  *bad_length = 1;
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    second_high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    second_high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) {
      return 0;
    }
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xBF;
    if (byte(i) < low || byte(i) > high) {
      return 0;
    }
    *bad_length = i + 1;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return !utf8_error(bytes).has_value();
}

std::string to_text_replacing_invalid(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  std::size_t copied_from = 0;  // start of the well-formed run not yet copied
  while (at < bytes.size()) {
    std::size_t bad_length = 0;
    if (const std::size_t length = sequence_length(bytes, at, &bad_length); length != 0) {
      at += length;
      continue;
    }
    text.append(bytes.substr(copied_from, at - copied_from));
    text.append(kReplacement);
    at += bad_length;
    copied_from = at;
  }
  text.append(bytes.substr(copied_from));
  return text;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad_length = 0;
    const std::size_t length = sequence_length(bytes, at, &bad_length);
    if (length == 0) {
      return "invalid utf-8 sequence of " + std::to_string(bad_length) + " bytes from index " +
             std::to_string(at);
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace desktop_core::ipc

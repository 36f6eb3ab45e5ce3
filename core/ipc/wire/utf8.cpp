/*
 * Checks bytes for UTF-8, and either replaces or reports what is ill-formed. Both walks step
 * through the input by platform::utf8_sequence_length, taking a result of 0 as a bad sequence
 * whose size is in bad_length.
 */
#include "core/ipc/wire/utf8.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/utf8.hpp"

namespace desktop_core::ipc {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return platform::is_valid_utf8(bytes);
}

std::string to_text_replacing_invalid(std::string_view bytes) {
  std::string text;
  // Enough for well-formed input; replacements take three bytes each, so the text can outgrow it.
  text.reserve(bytes.size());
  std::size_t at = 0;
  std::size_t copied_from = 0;  // start of the well-formed run not yet copied
  while (at < bytes.size()) {
    std::size_t bad_length = 0;
    if (const std::size_t length = platform::utf8_sequence_length(bytes, at, &bad_length);
        length != 0) {
      at += length;
      continue;
    }
    // Copies the whole run before the bad sequence at once; the run is empty when two bad
    // sequences adjoin.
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
    const std::size_t length = platform::utf8_sequence_length(bytes, at, &bad_length);
    // Stops at the first bad sequence, so later ones go unreported.
    if (length == 0) {
      return "invalid utf-8 sequence of " + std::to_string(bad_length) + " bytes from index " +
             std::to_string(at);
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace desktop_core::ipc

#pragma once
// Where a command's options come from and how they are read: a file, or standard input when the
// caller piped or redirected something there. Reading stops as soon as the text passes the
// limit, so an endless source (/dev/zero, a runaway pipe) costs one mebibyte, not all memory.

#include <cstddef>
#include <string>

namespace quorvalin_autofill {

// A relying party's options are a few kilobytes; a frame to the desktop holds at most 1 MiB.
inline constexpr std::size_t kOptionsLimit = 1024 * 1024;

// The text read, or why there is none (a message for standard error).
struct OptionsText {
  std::string text;
  std::string error;  // empty when the text was read

  bool failed() const { return !error.empty(); }
};

// Whether standard input carries data a caller put there: a pipe, a socket or a regular file. A
// terminal, /dev/null and other devices do not; the commands then run their quick try.
bool standardInputCarriesData();

// The whole of `path` ("-": standard input), at most kOptionsLimit bytes. Fails with "options
// larger than 1 MiB" once it reads past the limit, and with "cannot read PATH: REASON".
OptionsText readOptionsText(const std::string& path);

}  // namespace quorvalin_autofill

/*
 * Reads a whole options text from a file or standard input in 64 KiB steps and gives up once more
 * than kOptionsLimit bytes have arrived. Both sources share one bounded loop, which leaves the
 * descriptor open; the caller closes the one it opened. A failure comes back as a filled error
 * with an empty text.
 */
#include "apps/quorvalin_autofill/options_input.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvalin_autofill {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

OptionsText failure(std::string error) {
  return {{}, std::move(error)};
}

OptionsText readBounded(int fd, const std::string& name) {
  std::string text;
  for (;;) {
    const std::size_t used = text.size();
    text.resize(used + kChunk);
    const ssize_t got = ::read(fd, text.data() + used, kChunk);
    if (got < 0 && errno == EINTR) {
      // Drops the bytes just added, so the retry reads to the same offset.
      text.resize(used);
      continue;
    }
    if (got < 0) {
      return failure("cannot read " + name + ": " + std::strerror(errno));
    }
    text.resize(used + static_cast<std::size_t>(got));
    // Exactly 1048576 bytes followed by end of input pass; one byte more fails.
    if (text.size() > kOptionsLimit) {
      return failure("options larger than 1 MiB");
    }
    if (got == 0) {
      return {std::move(text), {}};
    }
  }
}

}  // namespace

bool standardInputCarriesData() {
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0) {
    return false;  // closed: nothing there
  }
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode);
}

OptionsText readOptionsText(const std::string& path) {
  if (path == "-") {
    return readBounded(STDIN_FILENO, "standard input");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return failure("cannot read the options file " + path + ": " + std::strerror(errno));
  }
  OptionsText read = readBounded(fd, "the options file " + path);
  ::close(fd);
  return read;
}

}  // namespace quorvalin_autofill

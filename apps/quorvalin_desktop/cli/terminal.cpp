/*
 * Reads passwords from standard input one line at a time into SecretBytes. read_password holds an
 * EchoOff while it reads, so the terminal's settings come back on each way out, and
 * read_new_password builds on it to ask twice and compare.
 */
#include "apps/quorvalin_desktop/cli/terminal.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/vault/master_password.hpp"

namespace quorvalin_desktop {
namespace {

// Turns the terminal's echo off for its lifetime, if standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    // Fails when standard input is no terminal; active_ then stays false and the destructor
    // changes nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  // A copy would restore the settings and print the newline a second time.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      std::fputc('\n', stderr);  // the Enter that was not echoed
    }
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<SecretBytes> read_password(std::string_view prompt) {
  std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
  std::fflush(stderr);
  const EchoOff quiet;
  SecretBytes line(4096);
  std::size_t size = 0;
  while (true) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);  // one byte at a time: nothing read ahead
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // End of input after some bytes still yields a password, while an empty line yields an empty
      // one, not nullopt.
      if (size == 0) {
        return std::nullopt;
      }
      break;
    }
    if (c == '\n') {
      break;
    }
    // Bytes past 4096 are read but dropped, so the rest of a long line cannot answer the next
    // prompt.
    if (size < line.size()) {
      line.data()[size++] = static_cast<std::uint8_t>(c);
    }
  }
  // Accepts CRLF input: "abc\r\n" arrives here with size 4 and leaves with 3.
  if (size > 0 && line.data()[size - 1] == '\r') {
    --size;
  }
  line.truncate(size);
  return line;
}

std::optional<SecretBytes> read_new_password(std::string_view what, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::optional<SecretBytes> first = read_password("New " + std::string(what) + ": ");
    if (!first) {
      return std::nullopt;
    }
    if (auto problem = new_password_problem(first->view())) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      continue;
    }
    std::fprintf(stderr, "%s\n", strength_hint(first->view()).c_str());
    std::optional<SecretBytes> second = read_password("The same again: ");
    if (!second) {
      return std::nullopt;
    }
    // A mismatch uses up an attempt just as a rejected password does, and starts again from the
    // first prompt.
    if (!std::ranges::equal(first->view(), second->view())) {
      std::fprintf(stderr, "The two do not match.\n");
      continue;
    }
    return first;
  }
  return std::nullopt;
}

}  // namespace quorvalin_desktop

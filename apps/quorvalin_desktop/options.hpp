#pragma once
// The command line of quorvalin-desktop. Every option can also come from the environment (the
// variable named in --help), since the extension starts the desktop without arguments and passes
// its own environment on.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvalin_desktop {

struct Options {
  std::optional<std::string> vault;      // default: vault.sqlite3 beside the endpoint socket
  std::optional<std::string> events;     // event lines to this file, "-": standard output
  std::vector<std::string> sockets;      // default: every path of the "af" endpoint
  std::chrono::seconds idle_exit{300};   // zero: never
  std::chrono::seconds lock_after{900};  // zero: never
  // The scripted prompt answers for tests (requests/scripted_prompter.hpp); needs `vault`.
  std::optional<std::string> test_prompts;
  bool hold = false;
  bool log_to_stderr = false;
  // A command for the user (cli/commands.hpp), e.g. {"passkeys", "list"}; empty: serve.
  std::vector<std::string> command;
};

// The options, or the exit status when the program should stop at once (0 after --help,
// 2 for bad arguments, with CLI11's text or the reason already printed).
std::variant<Options, int> parse_options(int argc, const char* const* argv);

}  // namespace quorvalin_desktop

#pragma once
// quorvalin-ipc: a command-line tool for people who build the desktop end of the socket.
// Each subcommand lives in its own file and registers itself on the application; its run
// function returns the process exit status (0 success, 1 failure, 2 bad arguments).

#include <functional>

#include <CLI/CLI.hpp>

namespace quorvalin_ipc {

// Settings shared by every subcommand.
struct GlobalOptions {
  bool log_to_stderr = false;  // --log: the OS log writes to standard error for this run
};

// Each add_* function adds its subcommand to `app` and stores, in `run`, what to do when that
// subcommand was chosen.
using Runner = std::function<int()>;
void add_connect_command(CLI::App& app, const GlobalOptions& global, Runner& run);
void add_path_command(CLI::App& app, const GlobalOptions& global, Runner& run);
void add_serve_command(CLI::App& app, const GlobalOptions& global, Runner& run);

}  // namespace quorvalin_ipc

#include <cstdio>

#include "apps/quorvalin_ipc/commands.hpp"

int main(int argc, char** argv) {
  CLI::App app{
      "quorvalin-ipc: talk to a Quorvalin IPC endpoint by hand.\n"
      "Frames are 4-byte little-endian lengths followed by UTF-8 JSON; see docs/protocol.md."};
  app.require_subcommand(1);
  quorvalin_ipc::GlobalOptions global;
  app.add_flag("--log", global.log_to_stderr, "write the log to standard error for this run");
  quorvalin_ipc::Runner run;
  quorvalin_ipc::add_connect_command(app, global, run);
  quorvalin_ipc::add_path_command(app, global, run);
  quorvalin_ipc::add_serve_command(app, global, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  return run ? run() : 2;
}

#include <cstdio>

#include "apps/quorvalin_ipc/commands.hpp"
#include "autofill_provider/logging.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace {

// The tool logs like the extension: the core's pipeline into the OS log, so that connection
// events appear wherever the OS log writes. --log sends them to standard error for this run.
int install_logging(const quorvalin_ipc::GlobalOptions& global) {
  if (global.log_to_stderr) {
    platform::os_log_replace_backend(platform::make_stderr_backend());
  }
  try {
    autofill_provider::initialize_logging();
  } catch (const autofill_provider::LoggingSetupError& error) {
    std::fprintf(stderr, "quorvalin-ipc: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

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
  if (const int status = install_logging(global); status != 0) {
    return status;
  }
  return run ? run() : 2;
}

// FIXME: placeholder until the path subcommand is built.
#include "apps/quorvalin_ipc/commands.hpp"

namespace quorvalin_ipc {

void add_path_command(CLI::App& app, const GlobalOptions&, Runner& run) {
  app.add_subcommand("path", "(not built yet)")->callback([&run] { run = [] { return 2; }; });
}

}  // namespace quorvalin_ipc

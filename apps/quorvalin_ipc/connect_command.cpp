// FIXME: placeholder until the connect subcommand is built.
#include "apps/quorvalin_ipc/commands.hpp"

namespace quorvalin_ipc {

void add_connect_command(CLI::App& app, const GlobalOptions&, Runner& run) {
  app.add_subcommand("connect", "(not built yet)")->callback([&run] { run = [] { return 2; }; });
}

}  // namespace quorvalin_ipc

// FIXME: placeholder until the serve subcommand is built.
#include "apps/quorvalin_ipc/commands.hpp"

namespace quorvalin_ipc {

void add_serve_command(CLI::App& app, const GlobalOptions&, Runner& run) {
  app.add_subcommand("serve", "(not built yet)")->callback([&run] { run = [] { return 2; }; });
}

}  // namespace quorvalin_ipc

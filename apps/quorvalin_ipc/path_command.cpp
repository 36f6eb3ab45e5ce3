// quorvalin-ipc path [NAME]: prints the endpoint path this executable resolves for NAME, exactly as
// the extension or the desktop application would from the same place in a bundle.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "apps/quorvalin_ipc/commands.hpp"
#include "core/ipc/path.hpp"

namespace quorvalin_ipc {

void add_path_command(CLI::App& app, const GlobalOptions&, Runner& run) {
  auto name = std::make_shared<std::string>("af");
  auto* command = app.add_subcommand(
      "path", "print the endpoint socket path resolved from this executable's bundle");
  command->add_option("NAME", *name, "endpoint name")->capture_default_str();
  command->callback([&run, name] {
    run = [name] {
      try {
        std::printf("%s\n", desktop_core::ipc::path(*name).c_str());
        return 0;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvalin-ipc path: %s\n", error.what());
        return 1;
      }
    };
  });
}

}  // namespace quorvalin_ipc

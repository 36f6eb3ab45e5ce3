// quorvalin-browser-host: the extension process for browsers. A browser extension reaches it over
// native messaging; each request it relays is served by a controller of its own, as the system
// serves one, talking to the desktop application over its socket. With --install or --uninstall
// it writes or removes the host manifests the browsers look for.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "apps/quorvalin_browser_host/caller_check.hpp"
#include "apps/quorvalin_browser_host/host.hpp"
#include "apps/quorvalin_browser_host/install.hpp"
#include "platform/foundation/bundle.hpp"

namespace {

using browser_host::Browser;

constexpr const char* kProgram = "quorvalin-browser-host";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::optional<browser_host::ExtensionIds> bundled_extension_ids(const platform::Bundle& bundle,
                                                                std::string& error) {
  return browser_host::read_extension_ids(
      browser_host::browser_extension_manifest(bundle.bundle_url()), error);
}

int run_install(int argc, char** argv) {
  CLI::App app{
      "quorvalin-browser-host: write or remove the native-messaging host manifests "
      "for the current user"};
  bool install = false;
  bool uninstall = false;
  bool force = false;
  std::string browser = "all";
  app.add_flag("--install", install, "write the manifests");
  app.add_flag("--uninstall", uninstall, "remove the manifests");
  app.add_option("--browser", browser, "chromium, chrome, firefox or all")
      ->check(CLI::IsMember({"chromium", "chrome", "firefox", "all"}))
      ->capture_default_str();
  app.add_flag("--force", force, "replace or remove a manifest that names another program");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (install == uninstall) {
    std::fprintf(stderr, "%s: give exactly one of --install and --uninstall\n", kProgram);
    return 2;
  }
  const platform::Bundle bundle = platform::Bundle::main_bundle();
  std::string error;
  const auto ids = bundled_extension_ids(bundle, error);
  if (!ids) {
    return fail(error);
  }
  browser_host::InstallPlan plan{{}, home_directory(), bundle.executable_path(), *ids, force};
  if (browser == "chromium" || browser == "all")
    plan.browsers.push_back(Browser::Chromium);
  if (browser == "chrome" || browser == "all")
    plan.browsers.push_back(Browser::Chrome);
  if (browser == "firefox" || browser == "all")
    plan.browsers.push_back(Browser::Firefox);
  return install ? browser_host::install(plan, std::cout, std::cerr)
                 : browser_host::uninstall(plan, std::cout, std::cerr);
}

bool is_install_mode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--install" || argument == "--uninstall" || argument == "--help" ||
        argument == "-h") {
      return true;
    }
  }
  return false;
}

// Keeps standard output for protocol messages: the port writes to a descriptor of its own and
// descriptor 1 becomes standard error, so that a stray print cannot break the stream.
int take_protocol_output() {
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol >= 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  return protocol;
}

}  // namespace

int main(int argc, char** argv) {
  if (is_install_mode(argc, argv)) {
    return run_install(argc, argv);
  }
  std::string error;
  const auto ids = bundled_extension_ids(platform::Bundle::main_bundle(), error);
  if (!ids) {
    return fail(error);
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!browser_host::check_caller(arguments, *ids, error)) {
    return fail(error);
  }
  // A browser that closes the port early must not end the host in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  const int output = take_protocol_output();
  if (output < 0) {
    return fail("standard output is not open");
  }
  browser_host::Host host(STDIN_FILENO, output);
  return host.run();
}

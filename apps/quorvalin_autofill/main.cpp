// quorvalin-autofill: the extension process. The system that loads the extension and the browser
// that asks for a passkey are played here; the extension's principal class does the rest, talking
// to the desktop application over its socket as it does on macOS.

#include <cstdio>

#include <CLI/CLI.hpp>

#include "apps/quorvalin_autofill/commands.hpp"
#include "platform/os_log/os_log_backend.hpp"

namespace {

// The exit statuses promised here must stay in step with main, which returns 2 itself for bad
// usage and bad settings and otherwise passes on the status of the run function.
constexpr const char* kDescription =
    "quorvalin-autofill: the AutoFill extension process, with the system and the browser played\n"
    "here. Relying-party options (WebAuthn JSON) in, the browser's JSON response out.\n\n"
    "Examples:\n"
    "  quorvalin-autofill register --origin https://example.com --user alice\n"
    "  quorvalin-autofill sign-in --origin https://example.com\n"
    "  quorvalin-autofill register --origin https://login.example.com --options options.json\n\n"
    "Exit status: 0 success, 1 the extension ended the request with an error (one JSON object\n"
    "on standard output), 2 bad usage or bad options (nothing was sent).";

// Binds the options to the caller's variables by reference, so `settings` and `log` must outlive
// the parse. It is called once for the program and once for each subcommand, always with the same
// two variables, so it must not keep state of its own per command.
void addHostOptions(CLI::App& app, quorvalin_autofill::HostSettings& settings, bool& log) {
  app.add_option("--os-version", settings.osVersion, "the system version to report")
      ->capture_default_str();
  app.add_option("--screen", settings.screen, "the main screen's size, WIDTHxHEIGHT points");
  app.add_flag("--no-screen", settings.noScreen, "a system without a main screen");
  app.add_option("--window", settings.window,
                 "the window the extension's view is shown in, X,Y,WIDTH,HEIGHT (origin at the "
                 "screen's bottom left; default: a sheet centred on the main screen)");
  app.add_flag("--no-window", settings.noWindow,
               "the extension's view has no window (its position comes from the mouse)");
  app.add_option("--mouse", settings.mouse,
                 "the mouse position, X,Y (used with --no-window; default: the X pointer, if any)");
  app.add_flag("--log", log, "write the OS log to standard error");
}

}  // namespace

// Declares all options, parses them, applies the host settings and then runs the one chosen
// command. The variables that options are bound to live here until the end, since CLI11 writes
// into them during the parse.
int main(int argc, char** argv) {
  CLI::App app{kDescription};
  // Exactly one subcommand must be given; the last return of main relies on it.
  app.require_subcommand(1);
  quorvalin_autofill::HostSettings settings;
  bool log = false;
  addHostOptions(app, settings, log);

  quorvalin_autofill::RegisterCommand registration;
  CLI::App* reg = app.add_subcommand("register", "create a passkey");
  // Required only when this subcommand is used: `configure` runs without an origin, while
  // `register` without one is a parse error and ends with status 2.
  reg->add_option("--origin", registration.origin, "the page's origin, e.g. https://example.com")
      ->required();
  reg->add_option("--options", registration.optionsFile,
                  "PublicKeyCredentialCreationOptionsJSON file (default: standard input)");
  reg->add_option("--user", registration.user,
                  "without --options: the user name of a typical registration");
  reg->add_option("--save-options", registration.saveOptions, "write the options used there");

  quorvalin_autofill::SignInCommand signIn;
  CLI::App* sign = app.add_subcommand("sign-in", "sign in with a passkey");
  sign->add_option("--origin", signIn.origin, "the page's origin")->required();
  sign->add_option("--options", signIn.optionsFile,
                   "PublicKeyCredentialRequestOptionsJSON file, - for standard input "
                   "(default: standard input when something is piped or redirected there, "
                   "else a discoverable sign-in)");
  // This option and the identity options after it fill std::optional members, so runSignIn can
  // tell an option left out from one given an empty value.
  sign->add_option("--credential-id", signIn.credentialId,
                   "the passkey the user picked (base64url)");
  sign->add_option("--user-name", signIn.userName, "its user name");
  sign->add_option("--user-handle", signIn.userHandle, "its user handle (base64url)");
  sign->add_option("--record-identifier", signIn.recordIdentifier, "its vault item");
  sign->add_flag("--without-user-interface", signIn.withoutUserInterface,
                 "ask for the picked passkey without any interface");
  sign->add_option("--save-options", signIn.saveOptions, "write the options used there");

  CLI::App* configure =
      app.add_subcommand("configure", "the user enables the provider in the settings");
  std::vector<std::string> services;
  CLI::App* passwords = app.add_subcommand("passwords", "the system asks for a password list");
  // Positional and repeatable: `passwords a.example b.example` gives two entries. None is
  // required, so runPasswords must cope with an empty list.
  passwords->add_option("services", services, "service identifiers (domains or URLs)");

  // Repeats the host options on each subcommand so that they can stand on either side of its name:
  // both `--log configure` and `configure --log` set the same flag. A new subcommand has to be
  // added to this list to get them.
  for (CLI::App* command : {reg, sign, configure, passwords}) {
    addHostOptions(*command, settings, log);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help by throwing, with status 0. exit() prints the help or the error
    // and returns CLI11's own code; each nonzero one is folded into 2, because 1 is kept for a
    // request the extension ended with an error.
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  // Done before the settings are applied and the command runs, so that what they log already goes
  // to the new backend.
  if (log) {
    platform::os_log_replace_backend(platform::make_stderr_backend());
  }
  quorvalin_autofill::AppliedSettings applied;
  // A returned text means a setting was refused; the program ends before any command runs, so no
  // request is made.
  if (const auto error = quorvalin_autofill::applyHostSettings(settings, applied)) {
    std::fprintf(stderr, "quorvalin-autofill: %s\n", error->c_str());
    return 2;
  }
  if (reg->parsed()) {
    return quorvalin_autofill::runRegister(registration, applied);
  }
  if (sign->parsed()) {
    return quorvalin_autofill::runSignIn(signIn, applied);
  }
  if (configure->parsed()) {
    return quorvalin_autofill::runConfigure(applied);
  }
  // With exactly one subcommand parsed and the other three ruled out, only `passwords` is left. A
  // new subcommand needs its own branch above, or it would end up here.
  return quorvalin_autofill::runPasswords(services, applied);
}

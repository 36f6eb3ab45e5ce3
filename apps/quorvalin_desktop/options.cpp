/*
 * Parses the command line and environment into an Options value, or into an exit status when the
 * program should end at once. CLI11 fills locals and some fields of Options, and the callback of
 * the chosen subcommand writes its command into `words`. After the parse the locals are checked
 * and moved into the result. No command is run here: main.cpp runs one if options.command is
 * filled, and serves otherwise.
 */
#include "apps/quorvalin_desktop/options.hpp"

#include <cstdio>

#include <CLI/CLI.hpp>

namespace quorvalin_desktop {

std::variant<Options, int> parse_options(int argc, const char* const* argv) {
  CLI::App app{
      "quorvalin-desktop: the reference desktop application for the Quorvalin AutoFill\n"
      "extension. It serves the extension's IPC endpoint \"af\" (resolved from this program's\n"
      "bundle: the application group's container, else ~/Library/Caches/...), answers\n"
      "passkey registrations and assertions with a software authenticator (ES256 and\n"
      "Ed25519, \"none\" attestation), and keeps the passkeys in an SQLite vault.\n"
      "\n"
      "Each private key is sealed with a random vault key, which the master password wraps\n"
      "(Argon2id); the vault is locked at start, after --lock-after seconds without a passkey\n"
      "request, and on SIGUSR1. The desktop asks its user in its own prompt window for every\n"
      "registration, and for a sign-in unless the vault is unlocked, one credential matches\n"
      "and the site discourages user verification.\n"
      "\n"
      "It runs until SIGINT or SIGTERM, or until it has had no client for --idle-exit\n"
      "seconds, and locks the vault and removes its socket files on the way out.\n"
      "\n"
      "Example:\n"
      "  Quorvalin.app/Contents/MacOS/quorvalin-desktop --log --events - --idle-exit 60\n"
      "  quorvalin-ipc connect    # in another terminal, then type:\n"
      "  {\"sequenceNumber\":1,\"request\":\"lockStatus\"}"};
  Options options;
  // Optional, so that "not given" stays distinct from any value; the caller then picks the default
  // path or leaves events off.
  std::optional<std::string> vault;
  std::optional<std::string> events;
  // Seeded from the defaults in Options, so a time that is not given comes back unchanged at the
  // end.
  long idle_seconds = options.idle_exit.count();
  long lock_seconds = options.lock_after.count();
  std::optional<std::string> test_prompts;
  // CLI11 reads an option's environment variable only if the option is not on the command line, so
  // --vault a.sqlite3 wins over QV_DESKTOP_VAULT. The same holds for the other options with an
  // envname.
  app.add_option("--vault", vault,
                 "vault file (default: vault.sqlite3 in the application group's container, "
                 "beside the endpoint socket)")
      ->envname("QV_DESKTOP_VAULT")
      ->option_text("PATH");
  app.add_option("--events", events,
                 "write one JSON line per received message and per answer (and per connection "
                 "event) to FILE; '-' is standard output")
      ->envname("QV_DESKTOP_EVENTS")
      ->option_text("FILE");
  // 0 passes the check and means never; -5 fails it and ends in the parse error branch below with
  // status 2.
  app.add_option("--idle-exit", idle_seconds, "quit after SECONDS without any client; 0: never")
      ->envname("QV_DESKTOP_IDLE_EXIT")
      ->check(CLI::NonNegativeNumber)
      ->option_text("SECONDS (default 300)");
  app.add_option("--lock-after", lock_seconds,
                 "lock the vault after SECONDS without a passkey request; 0: never")
      ->envname("QV_DESKTOP_LOCK_AFTER")
      ->check(CLI::NonNegativeNumber)
      ->option_text("SECONDS (default 900)");
  app.add_option("--test-prompts", test_prompts,
                 "FOR TESTS ONLY: answer every prompt by the script SPEC instead of a window "
                 "(accept:PASSWORD, choose:N:PASSWORD, cancel, wait; ';' between answers); "
                 "refused without an explicit --vault")
      ->envname("QV_DESKTOP_TEST_PROMPTS")
      ->option_text("SPEC");
  app.add_flag("--hold", options.hold,
               "hold passkey requests unanswered until they are cancelled or their client "
               "leaves (to try time-outs and cancellation)")
      ->envname("QV_DESKTOP_HOLD");
  // Left empty when not given, which tells the caller to use the resolved endpoint paths.
  app.add_option("--socket", options.sockets,
                 "listen on PATH instead of the resolved endpoint paths (repeatable)")
      ->option_text("PATH");
  app.add_flag("--log", options.log_to_stderr, "write the OS log to standard error");

  // The user's commands; without one, the desktop serves.
  app.fallthrough();
  // One command at most. Subcommands inherit the fallthrough setting as they are added, so it is
  // set before them; it lets a program option follow a command, as in `lock --vault
  // other.sqlite3`.
  app.require_subcommand(0, 1);
  // The callbacks below capture these by reference and run inside app.parse, so they must outlive
  // that call. Commands can share `file` and `id` because one command at most is chosen.
  std::vector<std::string> words;
  std::string file;
  std::string id;
  std::string name;
  // Makes the callback of a command without arguments. The text is moved into the callback, since
  // word's own parameter is gone by the time the parse runs it.
  const auto word = [&words](std::string text) {
    return [&words, text = std::move(text)] { words = {text}; };
  };
  app.add_subcommand("setup", "choose the master password of a new vault (asked twice)")
      ->final_callback(word("setup"));
  app.add_subcommand("lock", "lock the running desktop's vault")->final_callback(word("lock"));
  app.add_subcommand("change-password", "change the master password")
      ->final_callback(word("change-password"));
  CLI::App* exporting =
      app.add_subcommand("export", "write an encrypted backup of every passkey to FILE");
  exporting->add_option("FILE", file, "a new file")->required();
  // A final callback runs once parsing is done, so `file` is already filled: `export backup` gives
  // the words "export", "backup".
  exporting->final_callback([&] { words = {"export", file}; });
  CLI::App* importing = app.add_subcommand(
      "import", "add the passkeys of the backup FILE that the vault does not hold");
  importing->add_option("FILE", file, "a file that export wrote")->required();
  importing->final_callback([&] { words = {"import", file}; });
  CLI::App* passkeys = app.add_subcommand("passkeys", "see and change the passkeys");
  // A bare `passkeys` is a parse error, so "passkeys" in `words` is followed by the action's name.
  passkeys->require_subcommand(1);
  passkeys->add_subcommand("list", "every passkey: its ID, site and user name (no password)")
      ->final_callback([&] {
        words = {"passkeys", "list"};
      });
  CLI::App* renaming = passkeys->add_subcommand("rename", "give a passkey another user name");
  // Positionals are filled in the order they are added, ID before NAME. A base64url ID can begin
  // with '-', so a caller puts `--` before it to keep it from being read as an option.
  renaming->add_option("ID", id, "the credential ID, as list shows it")->required();
  renaming->add_option("NAME", name, "the new user name")->required();
  renaming->final_callback([&] { words = {"passkeys", "rename", id, name}; });
  CLI::App* deleting = passkeys->add_subcommand("delete", "delete a passkey");
  deleting->add_option("ID", id, "the credential ID, as list shows it")->required();
  deleting->final_callback([&] { words = {"passkeys", "delete", id}; });
  CLI::App* unhiding = passkeys->add_subcommand(
      "unhide", "offer again a passkey hidden because its site said it did not know it");
  unhiding->add_option("ID", id, "the credential ID, as list shows it")->required();
  unhiding->final_callback([&] { words = {"passkeys", "unhide", id}; });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also reports --help by throwing, with status 0. app.exit prints the help or the error,
    // and every other status is folded into 2.
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }
  // A vault named through QV_DESKTOP_VAULT counts as explicit, because it fills the same variable.
  // The check applies to serving alone: with a command in `words` it is passed over. It has to
  // come before the moves below, which empty `words`.
  if (test_prompts && !vault && words.empty()) {
    std::fprintf(stderr,
                 "quorvalin-desktop: --test-prompts (QV_DESKTOP_TEST_PROMPTS) answers prompts "
                 "without the user, so it needs a test vault named with --vault "
                 "(QV_DESKTOP_VAULT); refusing to start\n");
    return 2;
  }
  options.vault = std::move(vault);
  options.events = std::move(events);
  options.idle_exit = std::chrono::seconds(idle_seconds);
  options.lock_after = std::chrono::seconds(lock_seconds);
  options.test_prompts = std::move(test_prompts);
  options.command = std::move(words);
  return options;
}

}  // namespace quorvalin_desktop

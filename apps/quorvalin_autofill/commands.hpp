#pragma once
// The program's commands: each plays the browser (options in, response out) and the system (a
// request to the extension), and returns the exit status: 0 success, 1 a request the extension
// ended with an error (one JSON object on standard output), 2 bad usage or bad options (a message
// on standard error, nothing sent anywhere).

#include <optional>
#include <string>

#include "apps/quorvalin_autofill/host_settings.hpp"

namespace quorvalin_autofill {

struct RegisterCommand {
  std::string origin;
  std::optional<std::string> optionsFile;  // "-" or absent: standard input
  std::optional<std::string> user;  // without options: the quick try's user name (refused when
                                    // standard input holds options too)
  std::optional<std::string> saveOptions;  // where to write the options used
};

struct SignInCommand {
  std::string origin;
  // "-": standard input; absent: what was piped or redirected to standard input, or else (a
  // terminal, /dev/null, nothing there) a discoverable sign-in.
  std::optional<std::string> optionsFile;
  std::optional<std::string> credentialId;  // with the identity flags: the user picked it
  std::optional<std::string> userName;
  std::optional<std::string> userHandle;
  std::optional<std::string> recordIdentifier;
  bool withoutUserInterface = false;
  std::optional<std::string> saveOptions;
};

int runRegister(const RegisterCommand& command, const AppliedSettings& settings);
int runSignIn(const SignInCommand& command, const AppliedSettings& settings);
int runConfigure(const AppliedSettings& settings);
int runPasswords(const std::vector<std::string>& services, const AppliedSettings& settings);

}  // namespace quorvalin_autofill

#pragma once
// Passwords typed on the command line's terminal: the prompt on standard error, the echo off while
// it is typed. When standard input is no terminal (a script, a test), one line of it is the
// answer, so that the commands can be driven without a terminal.

#include <optional>
#include <string_view>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

// The password typed after `prompt`, without its newline; nullopt at the end of the input.
std::optional<SecretBytes> read_password(std::string_view prompt);

// A new password, asked twice, with the rules and a strength hint (master_password.hpp) after
// the first; nullopt after `attempts` failures (each said on standard error) or at the end of the
// input.
std::optional<SecretBytes> read_new_password(std::string_view what, int attempts = 3);

}  // namespace quorvalin_desktop

#pragma once
// Whether a directory or file that holds the desktop's secrets (the vault, the endpoint socket,
// the instance lock) is this user's alone to change. Like ssh with its own files, the desktop
// refuses one that another user owns or that group or others can write to: whoever can write
// there can read or swap the private keys, or stand in for the desktop.

#include <optional>
#include <string>

#include <sys/stat.h>

namespace quorvalin_desktop {

// What is wrong with `path`, whose metadata is `metadata`, as a full sentence naming the path;
// nullopt when it is owned by the effective user and neither group nor others can write to it.
std::optional<std::string> unsafe_ownership(const std::string& path, const struct stat& metadata);

// Throws VaultError with unsafe_ownership's text when the directory at `path` (followed if it is
// a link) is not the user's alone, or when it cannot be looked at.
void require_private_directory(const std::string& path);

}  // namespace quorvalin_desktop

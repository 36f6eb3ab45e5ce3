#pragma once
// The desktop's commands for its user, beside the running desktop or without one:
//
//   quorvalin-desktop setup                  the master password for a new vault (twice)
//   quorvalin-desktop passkeys list          every passkey: ID (base64url), site, user name, and
//                                            "hidden" for one its site said it did not know
//   quorvalin-desktop passkeys rename -- ID NAME    (an ID may start with '-': after "--")
//   quorvalin-desktop passkeys delete -- ID
//   quorvalin-desktop passkeys unhide -- ID  a hidden passkey offered and signed with again
//   quorvalin-desktop lock                   locks the running desktop's vault
//   quorvalin-desktop change-password
//   quorvalin-desktop export FILE            an encrypted backup (backup.hpp) under its own
//   password quorvalin-desktop import FILE            adds the backup's passkeys the vault does not
//   have
//
// Listing needs no password (identities are not secret); the others ask for the master password
// (rename and delete too: they change the user's passkeys). Each change is one SQLite transaction
// beside the running desktop's own, so none is lost; the system's credential identity store
// follows. Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 bad usage.

#include <string>
#include <vector>

namespace quorvalin_desktop {

struct CommandLine {
  std::vector<std::string> words;    // e.g. {"passkeys", "rename", ID, NAME}
  std::string vault_path;            // the vault to work on
  std::vector<std::string> sockets;  // the endpoints whose desktop `lock` locks
};

int run_command(const CommandLine& command);

}  // namespace quorvalin_desktop

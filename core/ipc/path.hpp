#pragma once
// The IPC endpoint's socket path. Client and server compute it from the endpoint name with the same
// rules, so both arrive at the same file without being told: the application group's container
// when it exists or can be made, otherwise <home>/Library/Caches/<bundle id>/.
//
// Both functions are synchronous (they read the bundle information and the file system), keep no
// state and may run on any thread; concurrent calls may create the same directory harmlessly.

#include <string>
#include <string_view>
#include <vector>

namespace desktop_core::ipc {

// Used when no bundle identifier can be read.
inline constexpr std::string_view kDefaultDirectoryName = "com.quorvalin.desktop";

// The socket path for endpoint `name`: <directory>/s.<name>, `name` used as it is. Creates the
// directory (and missing parents) owner-only, mode 0700; existing directories are left as they
// are. Never creates the socket file and does not check the path's length.
// Throws std::runtime_error("Could not find user cache directory") when the fallback is needed and
// there is no home directory (HOME unset or empty, and no home in the user's account record).
std::string path(std::string_view name);

// The candidate paths to try, in order: on this platform exactly {path(name)}. Throws as path().
std::vector<std::string> all_paths(std::string_view name);

}  // namespace desktop_core::ipc

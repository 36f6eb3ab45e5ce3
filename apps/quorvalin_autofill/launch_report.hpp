#pragma once
// Why a request ended without the desktop application: when the extension gives up with
// Disconnected after launching the desktop, the system knows more than the extension does (the
// launch's own error, or what the launched desktop wrote before it exited). The program prints it
// on standard error, as a system would show it in its logs; the request's outcome stays as it is.

#include <cstdint>

#include "apps/quorvalin_autofill/extension_host.hpp"

namespace quorvalin_autofill {

// The number of the workspace's latest launch; launches after it belong to the next request.
std::uint64_t latestLaunchNumber();

// When `outcome` is the extension's Disconnected, writes to standard error, for each launch
// numbered after `before`, the launch's error or the new lines of the launched program's standard
// error (at most the last 4 KiB). Writes nothing otherwise.
void reportLaunchesAfterDisconnect(const Outcome& outcome, std::uint64_t before);

}  // namespace quorvalin_autofill

#pragma once
// Settings of an IPC server. The defaults are what the desktop application runs with; tests
// shorten the announcement limit so that they can watch it pass.

#include <chrono>

namespace desktop_core::ipc::server {

// How long an accepted connection may take to send its announcement before it is dropped: long
// enough for any client on a loaded machine, short enough that silent connections cannot pile up.
inline constexpr std::chrono::milliseconds kAnnouncementLimit = std::chrono::seconds(5);

// How long a listener waits after an accept fails for want of descriptors, buffers or memory
// before it tries again; a pending connection would otherwise fail the same way at once, over
// and over.
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

struct ServerOptions {
  std::chrono::milliseconds announcement_limit = kAnnouncementLimit;
};

}  // namespace desktop_core::ipc::server

#pragma once
// Starting a program detached from this process, as the workspace launches applications.

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/appkit/internal/launch_readiness.hpp"
#include "platform/export.hpp"

namespace platform::internal {

struct DetachedLaunch {
  enum class Outcome {
    Started,      // the program runs as `pid`
    ExecFailed,   // execve failed with `error`
    SetupFailed,  // a pipe, fork, setsid or /dev/null failed with `error`
  };
  Outcome outcome = Outcome::SetupFailed;
  pid_t pid = -1;
  int error = 0;
  // A pidfd of the started program, readable once it has exited (-1 when the kernel gives none).
  OwnedDescriptor process;
};

// Runs `executable` (argv[0] is its path, no other arguments) with `environment`, in
// a session of its own, standard input and output on /dev/null, standard error on
// `standard_error` (a descriptor this process keeps and closes; -1: /dev/null as well), no
// other descriptors inherited, signal
// dispositions and mask reset, and "/" as working directory. The program is a grandchild that
// the system reparents, so this process never has to reap it. Blocks only until the program's
// execve succeeded or failed, which an exec-status pipe closed on exec tells apart.
// Thread-safe.
PLATFORM_EXPORT DetachedLaunch launchDetached(const std::string& executable, int standard_error,
                                              const std::vector<std::string>& environment);

}  // namespace platform::internal

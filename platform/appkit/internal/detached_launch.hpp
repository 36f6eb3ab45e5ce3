#pragma once
// Starting a program detached from this process, as the workspace launches applications.

#include <string>

#include <sys/types.h>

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
};

// Runs `executable` (argv[0] is its path, no other arguments) with this process's environment, in
// a session of its own, standard input and output on /dev/null, standard error on
// `standard_error` (a descriptor this process keeps and closes; -1: /dev/null as well), no
// other descriptors inherited, signal
// dispositions and mask reset, and "/" as working directory. The program is a grandchild that
// the system reparents, so this process never has to reap it. Blocks only until the program's
// execve succeeded or failed, which an exec-status pipe closed on exec tells apart.
// Thread-safe.
DetachedLaunch launchDetached(const std::string& executable, int standard_error = -1);

}  // namespace platform::internal

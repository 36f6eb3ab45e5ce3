#pragma once
// Where a launched application's standard error goes: ~/Library/Logs/<bundle id>/<executable>.log,
// so that what it says before it exits (a vault it refuses, a socket it cannot bind) survives the
// detached launch, and the process that asked for the launch can read it. Never a pipe: the
// application outlives the launcher and must not get SIGPIPE once the launcher has gone.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::internal {

// A log file opened for appending, owned: the descriptor closes with it.
class LaunchLog {
 public:
  LaunchLog() = default;
  ~LaunchLog();
  LaunchLog(LaunchLog&& other) noexcept;
  LaunchLog& operator=(LaunchLog&& other) noexcept;

  // Opens (creating it and its directories, owner-only) the log of the application with bundle
  // identifier `bundle_id` and executable `executable`, under $HOME. A log over 1 MiB starts
  // afresh. Nothing when there is no HOME, the identifier is not a plain name, or the file cannot
  // be opened (a symbolic link there is refused); the application's standard error then goes to
  // /dev/null.
  static std::optional<LaunchLog> open(const std::string& bundle_id, const std::string& executable);

  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file's size when it was opened: what the application writes starts there.
  std::uintmax_t offset() const { return offset_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::uintmax_t offset_ = 0;
};

}  // namespace platform::internal

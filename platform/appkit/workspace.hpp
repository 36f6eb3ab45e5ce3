#pragma once
// NSWorkspace and NSRunningApplication: the applications of this user that run, and starting an
// application bundle.
//
// On Linux a running application is a process of the same user whose executable sits at
// <X>/Contents/MacOS/<name>; its bundle URL is <X> (read from /proc). A process that vanishes
// while it is read is skipped; a process outside a bundle has no bundle URL.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/export.hpp"
#include "platform/foundation/error.hpp"

namespace platform {

class PLATFORM_EXPORT RunningApplication {
 public:
  RunningApplication(pid_t pid, std::string executableURL, std::optional<std::string> bundleURL,
                     bool finishedLaunching = true)
      : pid_(pid),
        executable_url_(std::move(executableURL)),
        bundle_url_(std::move(bundleURL)),
        finished_launching_(finishedLaunching) {}

  pid_t processIdentifier() const { return pid_; }
  const std::string& executableURL() const { return executable_url_; }
  const std::optional<std::string>& bundleURL() const { return bundle_url_; }
  // finishedLaunching: for an application the workspace launched, whether it said it was ready
  // (READY=1, see openApplication) before its launch completed; an application found running is
  // taken to have finished launching.
  bool isFinishedLaunching() const { return finished_launching_; }

 private:
  pid_t pid_;
  std::string executable_url_;
  std::optional<std::string> bundle_url_;
  bool finished_launching_;
};

// NSWorkspaceOpenConfiguration; the stand-in honours no options.
struct OpenConfiguration {};

// The error domain of a failed launch, and its codes.
inline constexpr const char* WorkspaceErrorDomain = "platform.workspace";

enum class WorkspaceErrorCode : std::int64_t {
  BundleNotFound = 1,         // no directory at the URL
  InfoDictionaryMissing = 2,  // Contents/Info.plist missing or not a dictionary
  ExecutableNotNamed = 3,     // no CFBundleExecutable, or not a plain file name
  ExecutableMissing = 4,      // Contents/MacOS/<executable> does not exist
  ExecutableNotRunnable = 5,  // it exists but cannot be executed
  LaunchFailed = 6,           // the system could not start a process
};

// What the workspace knows of a launch it made, as the system would: why it failed, or where the
// started program's standard error goes. The process that plays the system reads these to say
// why a launched application never answered.
struct LaunchRecord {
  std::uint64_t number = 0;  // 1 for this process's first launch, then counting up
  std::string url;
  std::optional<Error> error;  // the error the completion handler got, when the launch failed
  pid_t pid = -1;              // the program, when it started
  // The file its standard error is appended to (none: /dev/null), and where its lines start.
  std::optional<std::string> standardErrorLog;
  std::uintmax_t standardErrorOffset = 0;
};

// Thread-safe.
class PLATFORM_EXPORT Workspace {
 public:
  using OpenCompletion =
      std::function<void(std::shared_ptr<RunningApplication>, std::optional<Error>)>;

  static Workspace& sharedWorkspace();

  std::vector<RunningApplication> runningApplications() const;

  // openApplicationAtURL:configuration:completionHandler:. Reads the bundle's CFBundleExecutable
  // and starts <url>/Contents/MacOS/<executable> detached from the caller: in a session of its
  // own, standard input and output on /dev/null, standard error appended to
  // $HOME/Library/Logs/<CFBundleIdentifier>/<executable>.log (owner-only; /dev/null when the
  // bundle has no identifier or the file cannot be opened), the caller's environment with
  // NOTIFY_SOCKET replaced by a socket of the workspace's own, and never left as the caller's
  // zombie. As a launch completes once the application has finished launching, the program says
  // so as Linux service managers have it: it sends "READY=1" to NOTIFY_SOCKET (sd_notify).
  // Calls `completion` exactly once, on another thread: with the application once the program
  // said it was ready, exited, or ran for kLaunchBound without either (isFinishedLaunching() is
  // true only in the first case), or with an error whose localized description says what failed (no
  // such bundle, no executable named, the executable missing or not runnable), in
  // WorkspaceErrorDomain with a WorkspaceErrorCode. The application's URLs have their symbolic
  // links resolved, as runningApplications reports them. `completion` must not throw; it may call
  // the workspace again. Throws std::system_error, without calling `completion`, when no thread
  // can be started. Launches still running when the process exits are waited for; those waiting
  // for their program to be ready complete at once.
  void openApplication(const std::string& url, const OpenConfiguration& configuration,
                       OpenCompletion completion);

  static constexpr std::chrono::seconds kLaunchBound{10};

  // The most recent launches (at most kKeptLaunchRecords), oldest first. A launch is recorded
  // before its completion handler runs.
  static constexpr std::size_t kKeptLaunchRecords = 16;
  std::vector<LaunchRecord> launchRecords() const;

 private:
  struct Launches;

  Workspace();
  ~Workspace();

  std::unique_ptr<Launches> launches_;
};

}  // namespace platform

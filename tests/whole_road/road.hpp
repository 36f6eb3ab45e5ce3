#pragma once
// One test's own copy of the whole road. A temporary directory holds a copy of the built bundle
// (which must run from anywhere) and a HOME of its own; the programs run from the copy as child
// processes. Because the extension counts the desktop as running only when a process runs from
// its own bundle, tests running at the same time never see each other's desktops.
//
// The test process makes itself a child subreaper, so a desktop that the extension launches
// (detached, through the workspace) is reparented to it and can be reaped. When a Road goes, every
// process still running from its copy is killed and reaped, and the directory is removed.
//
// Thread-safety: the const members may be called from several threads at once (the soak runs
// extension processes in parallel); construction, stop_everything and destruction may not.

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "testing/temporary_directory.hpp"
#include "tests/whole_road/child_process.hpp"

namespace whole_road {

using Variables = std::map<std::string, std::string>;

// The master password that the desktop's test script types (QV_DESKTOP_TEST_PROMPTS) into every
// prompt of the road's desktops.
inline constexpr std::string_view kTestMasterPassword = "the road's master password";

// What a program run to its end left behind.
struct RunResult {
  std::optional<Exit> exit;
  std::string out;
  std::string err;

  bool exited(int status) const { return exit && exit->exited(status); }
  std::string describe() const;  // for failure messages: the end, stdout and stderr
};

// Waits for `child` to end and collects its exit and both outputs.
RunResult run_to_end(ChildProcess& child);

// The desktop's --events file, one JSON line per event, read as it grows.
class EventLog {
 public:
  EventLog() = default;
  explicit EventLog(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::vector<std::string> lines() const;
  // The lines that contain every one of `fragments`.
  std::vector<std::string> matching(std::initializer_list<std::string_view> fragments) const;
  // Waits until at least `count` lines contain every fragment; a test failure at the limit.
  bool wait_for(std::initializer_list<std::string_view> fragments, std::size_t count = 1,
                std::chrono::seconds limit = kWaitLimit) const;

 private:
  std::string path_;
};

// Fragments of event lines, e.g. matching({event("received"), request("nativeStatus")}).
std::string event(std::string_view name);
std::string request(std::string_view tag);
// The message an event line carries (its "text"), unescaped; empty when it has none.
std::string event_text(const std::string& line);

// A desktop the test started itself, with its events.
struct Desktop {
  std::unique_ptr<ChildProcess> process;
  EventLog events;
};

class Road {
 public:
  Road();
  ~Road();
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  // False when the copy could not be made (the test has failed then).
  bool ready() const { return ready_; }
  const std::string& directory() const { return directory_; }
  std::string file(std::string_view name) const { return directory_ + "/" + std::string(name); }
  // A path in the directory that no other call returns: <prefix>-<number>.
  std::string new_file(std::string_view prefix) const;
  const std::string& home() const { return home_; }
  // Where the extension looks for the desktop: the application group's container under HOME.
  std::string socket_path() const;
  // The desktop's vault: beside the socket, named explicitly (the test script needs that).
  std::string vault_path() const;
  std::string desktop_executable() const;
  std::string extension_executable() const;

  // The children's whole environment: this process's PATH and sanitizer settings, an English
  // locale, HOME, the desktop's test vault and its prompts answered by the test script (typing
  // kTestMasterPassword, choosing the first account), and `extra`, which may change those (an
  // empty value leaves the desktop's variable unset).
  std::vector<std::string> environment(const Variables& extra = {}) const;

  // Runs quorvalin-autofill with `arguments` (and --log, so that its stderr tells the story).
  RunResult extension(const std::vector<std::string>& arguments, const Variables& extra = {}) const;
  std::unique_ptr<ChildProcess> start_extension(const std::vector<std::string>& arguments,
                                                const Variables& extra = {}) const;

  // Starts quorvalin-desktop --log --events <a new file> with `arguments` and waits for its
  // "listening" line. The process is absent (and the test failed) when it never listened.
  Desktop start_desktop(const std::vector<std::string>& arguments = {}) const;

  // Processes now running an executable from the copy, all of them or only desktops.
  std::vector<pid_t> processes_from_copy() const;
  std::vector<pid_t> desktop_processes() const;

  // Kills and reaps every process running from the copy; fails the test if one stays.
  void stop_everything();

 private:
  bool ready_ = false;
  // Short, as socket paths must stay under ~100 bytes; removed after every process has gone.
  test_support::TemporaryDirectory temporary_;
  std::string directory_;
  std::string bundle_;
  std::string home_;
  mutable std::atomic<int> runs_{0};
};

// Resident memory (VmRSS, KiB) and open descriptors of a running process.
std::optional<long> resident_kib(pid_t pid);
std::optional<long> descriptor_count(pid_t pid);

}  // namespace whole_road

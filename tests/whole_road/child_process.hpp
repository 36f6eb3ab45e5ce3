#pragma once
// A program run as a child process with an explicit environment: standard input from /dev/null,
// standard output and standard error into files. Waits have a limit; a wait that reaches it fails
// the current test.
//
// Thread-safety: one ChildProcess belongs to one thread; different threads may start and wait
// for different children at the same time (every descriptor this opens is close-on-exec, so no
// child inherits another's).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace whole_road {

// Generous: an extension run takes under a second, a launch with its twenty attempts about 12 s.
inline constexpr std::chrono::seconds kWaitLimit{60};

// How a child ended: its exit status, or the signal that ended it.
struct Exit {
  std::optional<int> status;                   // set when it exited by itself
  int signal = 0;                              // set when a signal ended it
  std::chrono::steady_clock::time_point when;  // when its end was seen

  bool exited(int expected) const { return status == expected; }
};

class ChildProcess {
 public:
  // Starts `executable` with `arguments` (argv[0] is `executable`) and exactly `environment`
  // ("NAME=value" entries). Output goes to `stdout_path` and `stderr_path` (truncated).
  ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, std::string stdout_path,
               std::string stderr_path);
  // Kills the child (SIGKILL) if it still runs and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void signal(int number) const;

  // Waits for the child to end and reaps it; nothing (and a test failure) at the limit. A child
  // already reaped returns its end again.
  std::optional<Exit> wait(std::chrono::seconds limit = kWaitLimit);

  // Waits until the child's standard error holds `text`; false, and a test failure, when the
  // child ends or the limit passes first.
  bool wait_for_errors_containing(std::string_view text, std::chrono::seconds limit = kWaitLimit);

  std::string output() const;  // what it wrote to standard output so far
  std::string errors() const;  // ... and to standard error

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<Exit> exit_;
  std::string stdout_path_;
  std::string stderr_path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// The executable named `program` on the PATH; nothing when there is none.
std::optional<std::string> find_on_path(const std::string& program);

// A description of `exit` for failure messages: "exit status 1", "signal 9".
std::string describe(const std::optional<Exit>& exit);

}  // namespace whole_road

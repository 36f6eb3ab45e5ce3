#pragma once
// quorvalin-browser-host as a browser runs it: a child process whose standard input and output
// are the two ends of a native-messaging port. Messages go in with their length prefix; a reader
// thread takes each answer off the output as it comes. Standard error goes to a file.
//
// Free of GoogleTest, so that the benchmark drives the host the same way; failures come back as
// values. Thread-safety: one NativeHost belongs to one thread (its reader is internal).

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "testing/wait.hpp"

namespace browser_host_test {

// Chromium's first argument for the bundle's browser extension, and Firefox's add-on id.
inline constexpr std::string_view kChromiumCaller =
    "chrome-extension://chjicmnbfgbggabedmligpacicpeiobc/";
inline constexpr std::string_view kFirefoxAddOn = "autofill-extension@quorvalin.com";

// A generous limit for one answer: a registration takes about 0.6 s; a host that launches the
// desktop first needs a few seconds more.
inline constexpr std::chrono::seconds kAnswerLimit{30};

// How the host process ended.
struct HostExit {
  std::optional<int> status;  // set when it exited by itself
  int signal = 0;
};

class NativeHost {
 public:
  // Starts `executable` with `arguments` and exactly `environment` ("NAME=value" entries);
  // standard error goes to `errors_path`. started() is false when it could not be started.
  NativeHost(const std::string& executable, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, std::string errors_path);
  // Closes the input, kills the host (SIGKILL) if it still runs, and reaps it.
  ~NativeHost();
  NativeHost(const NativeHost&) = delete;
  NativeHost& operator=(const NativeHost&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `json` with its length prefix. False when the host no longer reads.
  bool send(std::string_view json);
  // Writes `bytes` as they are (for cut or malformed frames).
  bool send_bytes(std::string_view bytes);
  // The port closes: the host's standard input ends.
  void close_input();

  // The next answer's text, in the order the host wrote them; nothing at the limit or when the
  // output ended.
  std::optional<std::string> next_answer(std::chrono::milliseconds limit = kAnswerLimit);
  // Whether standard output held anything but whole frames of at most 1 MiB.
  bool stray_output() const { return stray_output_.load(); }

  // Waits for the host to end; nothing at the limit.
  std::optional<HostExit> wait(std::chrono::milliseconds limit = kAnswerLimit);
  std::string errors() const;

 private:
  void read_answers(int fd);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  std::optional<HostExit> exit_;
  std::string errors_path_;
  test_support::Inbox<std::string> answers_;
  std::atomic<bool> stray_output_{false};
  std::thread reader_;
};

}  // namespace browser_host_test

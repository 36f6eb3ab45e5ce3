#pragma once
// The real quorvalin-desktop as a child process, in a copy of the build's bundle under a
// temporary directory with a HOME of its own, and a real IPC client to talk to it. Every wait has
// a generous limit and fails the test when it passes.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <sys/types.h>

#include "core/ipc/async/channel.hpp"

namespace quorvalin_desktop::testing_support {

inline constexpr std::chrono::seconds kWaitLimit{20};

// Copies `bundle` (a directory tree with symbolic links) to `destination`.
void copy_bundle(const std::string& bundle, const std::string& destination);

class DesktopProcess {
 public:
  // Starts `executable` with `arguments`, HOME set to `home` and `environment` added; its standard
  // output (the event lines with --events -) is read by next_line, its standard error goes to
  // `stderr_path`, its standard input comes from `stdin_path`.
  DesktopProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& home, const std::map<std::string, std::string>& environment,
                 const std::string& stderr_path, const std::string& stdin_path = "/dev/null");
  ~DesktopProcess();  // kills the process if it still runs
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;

  // The next line of standard output, without its newline; nothing at its end or at the limit.
  std::optional<std::string> next_line();
  // Reads lines until one contains `text`; returns it.
  std::optional<std::string> line_containing(const std::string& text);

  void signal(int number) const;
  // The exit status once the process has exited by itself; nothing at the limit or if a signal
  // ended it.
  std::optional<int> wait_for_exit();

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string buffered_;
  bool reaped_ = false;
};

// An IPC client of core/ipc on a thread of its own, announcing itself as the AutoFill extension.
class IpcClient {
 public:
  explicit IpcClient(const std::string& socket_path);
  ~IpcClient();  // closes the connection and waits for it to end
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  void send(std::string text);
  // The next text the connection hands over ({"command":"connected"} first); nothing at the limit.
  std::optional<std::string> next();
  void close();

 private:
  asio::io_context io_{1};
  desktop_core::ipc::Sender<std::string> outgoing_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> received_;
  std::thread runner_;
  std::thread pump_;
};

}  // namespace quorvalin_desktop::testing_support

/*
 * Runs an executable as a child process with its own environment, and talks to it over IPC from
 * two background threads. The constructor spawns the child and keeps the read end of its standard
 * output; reads go through a buffer that carries leftovers from one line to the next. Whatever has
 * not been reaped by the time of destruction is killed. On the IPC side one thread runs the
 * connection while another moves its texts into a queue that the test's thread empties. Timeouts
 * are reported as test failures as well as by an empty result.
 */
#include "apps/quorvalin_desktop/tests/desktop_process.hpp"

#include <cerrno>
#include <filesystem>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ipc/client.hpp"
#include "core/ipc/wire/announcement.hpp"
#include "testing/program.hpp"

extern char** environ;

namespace quorvalin_desktop::testing_support {
namespace {

int remaining_milliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // poll waits without limit on a negative timeout, so a passed deadline becomes 0, which still
  // finds data that is already there.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::vector<std::string> environment_with(const std::string& home,
                                          const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Names that are set again below are dropped first, so the child does not see two values for
    // one. QV_DESKTOP_ variables of the calling shell are dropped too, and reach the child only
    // through `extra`.
    if (name != "HOME" && extra.count(name) == 0 && name.rfind("QV_DESKTOP_", 0) != 0) {
      out.push_back(text);
    }
  }
  out.push_back("HOME=" + home);
  for (const auto& [name, value] : extra) {
    out.push_back(name + "=" + value);
  }
  return out;
}

}  // namespace

void copy_bundle(const std::string& bundle, const std::string& destination) {
  std::filesystem::create_directories(std::filesystem::path(destination).parent_path());
  // Links stay links instead of being followed and copied as files. There is no overwrite option,
  // so a file already present at the destination makes this throw.
  std::filesystem::copy(
      bundle, destination,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

DesktopProcess::DesktopProcess(const std::string& executable,
                               const std::vector<std::string>& arguments, const std::string& home,
                               const std::map<std::string, std::string>& environment,
                               const std::string& stderr_path, const std::string& stdin_path) {
  int out[2];
  // Both ends close on exec; only the dup2 copy on the child's standard output survives. The
  // parent must also close its write end after the spawn, or reading would never reach the end
  // once the child is gone.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  std::vector<std::string> argv_texts{executable};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment_with(home, environment);
  std::vector<char*> argv = test_support::argv_pointers(argv_texts);
  std::vector<char*> envp = test_support::argv_pointers(env_texts);
  EXPECT_EQ(::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  stdout_ = out[0];
}

DesktopProcess::~DesktopProcess() {
  // The guard matters: kill with pid -1 would signal every process it may, and a reaped pid can
  // already belong to another process.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(stdout_);
}

std::optional<std::string> DesktopProcess::next_line() {
  // One deadline covers the whole line, however many reads it takes.
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (true) {
    if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    pollfd readable{stdout_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, remaining_milliseconds(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      ADD_FAILURE() << "no line from the desktop within " << kWaitLimit.count() << " s";
      return std::nullopt;
    }
    char chunk[4096];
    const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
    // At the end of output an unfinished last line is not returned, and no failure is recorded
    // here.
    if (n <= 0) {
      return std::nullopt;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Lines that do not match are consumed, and each line read gets a fresh limit.
std::optional<std::string> DesktopProcess::line_containing(const std::string& text) {
  while (std::optional<std::string> line = next_line()) {
    if (line->find(text) != std::string::npos) {
      return line;
    }
  }
  ADD_FAILURE() << "the desktop wrote no line with " << text;
  return std::nullopt;
}

void DesktopProcess::signal(int number) const {
  ::kill(pid_, number);
}

std::optional<int> DesktopProcess::wait_for_exit() {
  // A pidfd turns readable when the process ends, which gives the wait a timeout that waitpid
  // lacks. The process must not have been reaped yet.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  EXPECT_GE(pidfd, 0);
  pollfd exited{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  int ready = 0;
  while ((ready = ::poll(&exited, 1, remaining_milliseconds(deadline))) < 0 && errno == EINTR) {
  }
  ::close(pidfd);
  if (ready <= 0) {
    ADD_FAILURE() << "the desktop did not exit within " << kWaitLimit.count() << " s";
    return std::nullopt;
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
  // Set before the status is judged, so that the destructor leaves the pid alone even when a
  // signal ended the process.
  reaped_ = true;
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the desktop ended with signal " << WTERMSIG(status);
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

IpcClient::IpcClient(const std::string& socket_path) {
  namespace ipc = desktop_core::ipc;
  auto [incoming_sender, incoming] = ipc::make_channel<std::string>(32);
  auto [outgoing, outgoing_receiver] = ipc::make_channel<std::string>(32);
  outgoing_ = std::move(outgoing);
  asio::co_spawn(
      io_,
      ipc::client::run_connection(socket_path, ipc::ClientAnnouncement{ipc::ClientType::autofill()},
                                  std::move(incoming_sender), std::move(outgoing_receiver)),
      asio::detached);
  // Started only after co_spawn: run() returns as soon as the context has no work, so an earlier
  // start could end at once.
  runner_ = std::thread([this] { io_.run(); });
  pump_ = std::thread([this, in = std::move(incoming)]() mutable {
    while (std::optional<std::string> text = in.blocking_receive()) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(*text));
      arrived_.notify_all();
    }
  });
}

IpcClient::~IpcClient() {
  close();
}

void IpcClient::send(std::string text) {
  EXPECT_EQ(outgoing_.blocking_send(std::move(text)), std::nullopt) << "connection gone";
}

std::optional<std::string> IpcClient::next() {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, kWaitLimit, [this] { return !received_.empty(); })) {
    ADD_FAILURE() << "nothing arrived from the desktop within " << kWaitLimit.count() << " s";
    return std::nullopt;
  }
  std::string text = std::move(received_.front());
  received_.pop_front();
  return text;
}

// Ending the connection lets run() return, and the pump ends when its channel does. The joinable
// checks let the destructor call this again after an explicit close; texts already queued stay
// available to next().
void IpcClient::close() {
  outgoing_.reset();  // the connection's orderly end
  if (runner_.joinable()) {
    runner_.join();
  }
  if (pump_.joinable()) {
    pump_.join();
  }
}

}  // namespace quorvalin_desktop::testing_support

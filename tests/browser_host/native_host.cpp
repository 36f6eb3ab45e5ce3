/*
 * Runs a program with pipes on its standard input and output, and turns the framed messages it
 * writes into answers a caller can wait for. The constructor spawns the child and starts a reader
 * thread; sends go down the input pipe, while the reader moves each message from the output pipe
 * into the inbox that next_answer takes from. The inbox and the stray-output flag are what the two
 * threads share. Both wait and the destructor can reap the child, and the stored exit keeps it
 * from being reaped twice.
 */
#include "tests/browser_host/native_host.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/quorvalin_browser_host/framing.hpp"
#include "testing/program.hpp"

namespace browser_host_test {

namespace {

// Exit code 3 gives status 3 and signal 0; a death by SIGKILL leaves status empty and gives signal
// 9.
HostExit exit_of(int status) {
  HostExit exit;
  if (WIFEXITED(status)) {
    exit.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

NativeHost::NativeHost(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, std::string errors_path)
    : errors_path_(std::move(errors_path)) {
  int to_host[2];
  int from_host[2];
  // Close-on-exec leaves the child only the duplicates made below. If it inherited the write end
  // of its own input, it would never see that input end.
  if (::pipe2(to_host, O_CLOEXEC) != 0) {
    return;
  }
  if (::pipe2(from_host, O_CLOEXEC) != 0) {
    ::close(to_host[0]);
    ::close(to_host[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_host[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_host[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv_texts{executable};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
  const auto argv = test_support::argv_pointers(argv_texts);
  const auto envp = test_support::argv_pointers(env_texts);
  const int error =
      ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  // A write end of the output pipe kept open here would stop the reader from ever seeing the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_host[0]);
  ::close(from_host[1]);
  if (error != 0) {
    // posix_spawn does not define the pid after a failure, and started() relies on it.
    pid_ = -1;
    ::close(to_host[1]);
    ::close(from_host[0]);
    return;
  }
  // Our own unreaped child: its id cannot be reused while we hold the descriptor.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  input_ = to_host[1];
  // The thread owns this descriptor: read_answers closes it.
  reader_ = std::thread([this, fd = from_host[0]] { read_answers(fd); });
}

NativeHost::~NativeHost() {
  close_input();
  if (started() && !exit_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Joining must follow the kill, because the reader blocks until the output ends.
  if (reader_.joinable()) {
    reader_.join();  // the output ends with the host
  }
  if (pidfd_ >= 0) {
    ::close(pidfd_);
  }
}

bool NativeHost::send(std::string_view json) {
  return send_bytes(browser_host::frame(json));
}

bool NativeHost::send_bytes(std::string_view bytes) {
  // A host that has gone must fail the write, not end the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return input_ >= 0 && browser_host::write_all(input_, bytes);
}

void NativeHost::close_input() {
  if (input_ >= 0) {
    ::close(input_);
    // The destructor calls this again; without the reset it could close a descriptor number that
    // has since been reused.
    input_ = -1;
  }
}

std::optional<std::string> NativeHost::next_answer(std::chrono::milliseconds limit) {
  return answers_.next(limit);
}

std::optional<HostExit> NativeHost::wait(std::chrono::milliseconds limit) {
  if (exit_ || !started()) {
    return exit_;
  }
  // A pidfd becomes readable when its process ends, which gives the wait a time limit that waitpid
  // lacks.
  pollfd ended{pidfd_, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  // exit_ stays empty here, so a later call can wait again.
  if (ready <= 0) {
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = exit_of(status);
  return exit_;
}

std::string NativeHost::errors() const {
  std::ifstream in(errors_path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void NativeHost::read_answers(int fd) {
  for (;;) {
    auto outcome = browser_host::read_message(fd);
    if (auto* message = std::get_if<browser_host::Message>(&outcome)) {
      answers_.push(std::move(message->text));
      continue;
    }
    // The flag is set before the inbox closes, so a caller that has seen the answers end reads its
    // final value.
    if (!std::holds_alternative<browser_host::EndOfInput>(outcome)) {
      stray_output_ = true;
    }
    break;
  }
  ::close(fd);
  answers_.close();
}

}  // namespace browser_host_test

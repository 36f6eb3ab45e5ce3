// quorvalin-ipc connect as a child process, against a listening socket that the test serves by
// hand: standard input lines become frames, frames become standard output lines, and the exit
// status follows how the connection ended.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temporary_directory.hpp"
#include "testing/temporary_home.hpp"

namespace {

// Puts the payload's size in front as four bytes, lowest first: 300 bytes (0x12C) give 2C 01 00
// 00. An empty payload gives four zero bytes.
std::string frame(std::string_view payload) {
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  }
  return out + std::string(payload);
}

// write may take fewer bytes than offered, so the rest is offered again. ASSERT_GT leaves only
// this function; the calling test goes on after the recorded failure.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until `count` bytes or the end; gives up after a generous limit rather than hanging.
std::string read_up_to(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    // The 20 seconds start anew at each poll. A timeout, the end and an error all return what has
    // come so far, so callers notice them by comparing the result.
    if (::poll(&p, 1, 20000) <= 0) {
      break;
    }
    char buffer[4096];
    // Asking for no more than is missing leaves later bytes for the next call, which matters when
    // frames or lines arrive together.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Takes single bytes so that nothing of the following line is consumed. The newline is dropped,
// and an end or timeout returns the partial line, so an empty result can mean a blank line or no
// line.
std::string read_line(int fd) {
  std::string line;
  while (true) {
    const std::string c = read_up_to(fd, 1);
    if (c.empty() || c == "\n") {
      return line;
    }
    line += c;
  }
}

std::string read_to_end(int fd) {
  return read_up_to(fd, 1 << 20);
}

// The program with its three standard streams on pipes.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // After dup2 the originals must go: with its own copy of in[1] open, the child would never
      // see the end of its standard input.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        ::close(fd);
      }
      std::vector<char*> argv;
      std::string program = QV_IPC_PROGRAM;
      argv.push_back(program.data());
      // argv points into program and copies, so both must stay unchanged until execv. If execv
      // fails, _exit ends the child with 127 without running the test process's exit handlers.
      std::vector<std::string> copies = args;
      for (std::string& a : copies) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // With the child's ends closed here, reads from stdout_ and stderr_ can reach an end once the
    // child is gone. Ignoring SIGPIPE turns a write to an ended child into an error that write_all
    // reports.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~Program() {
    close_stdin();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
  }

  void close_stdin() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      // The destructor calls this again; -1 keeps it from closing a number that may have been
      // reused.
      stdin_ = -1;
    }
  }
  // Blocks without a limit and reaps the child, so call it once; waited_ then keeps the destructor
  // from signalling a process ID that is no longer ours. A child ended by a signal gives -1.
  int exit_status() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
};

class ConnectProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ + "/s.af";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here a client's connect can succeed before the test calls accept.
    ASSERT_EQ(::listen(listener_, 4), 0);
  }
  void TearDown() override { ::close(listener_); }

  test_support::TemporaryDirectory directory_;
  // Initialised from directory_, which therefore has to be declared first.
  std::string dir_ = directory_.path().native();
  std::string path_;
  int listener_ = -1;
};

TEST_F(ConnectProgramTest, RelaysLinesAndFramesAndExitsWhenTheServerCloses) {
  Program program({"connect", "--socket", path_, "--client", "chrome:abc"});
  const int peer = ::accept(listener_, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const std::string announcement = frame(R"({"clientType":"chrome","extensionId":"abc"})");
  EXPECT_EQ(read_up_to(peer, announcement.size()), announcement);
  EXPECT_EQ(read_line(program.stdout_), R"({"command":"connected"})");

  write_all(program.stdin_, "hello\n\n{\"sequenceNumber\":0}\n");
  const std::string sent = frame("hello") + frame("") + frame(R"({"sequenceNumber":0})");
  EXPECT_EQ(read_up_to(peer, sent.size()), sent);
  // 0xFF cannot occur in UTF-8 and is expected back as U+FFFD, the bytes EF BF BD. The literal is
  // split because \xFFb would be read as one hex escape.
  write_all(peer, frame(R"({"command":"x"})") + frame("a\xFF"
                                                      "b"));
  EXPECT_EQ(read_line(program.stdout_), R"({"command":"x"})");
  EXPECT_EQ(read_line(program.stdout_),
            "a\xEF\xBF\xBD"
            "b");

  ::close(peer);  // standard input stays open: the program must still end
  EXPECT_EQ(read_to_end(program.stdout_), "{\"command\":\"disconnected\"}\n");
  EXPECT_EQ(program.exit_status(), 0);
}

TEST_F(ConnectProgramTest, EndOfInputIsTheOrderlyEnd) {
  Program program({"connect", "--socket", path_});
  const int peer = ::accept(listener_, nullptr, nullptr);
  // 29 is the 4-byte prefix plus 25 characters of JSON.
  EXPECT_EQ(read_up_to(peer, 29), frame(R"({"clientType":"autofill"})"));
  write_all(program.stdin_, "last line without newline");
  program.close_stdin();
  // Asking for more than the frame holds reads on to the end, so surplus bytes would fail the
  // comparison.
  EXPECT_EQ(read_up_to(peer, 1000), frame("last line without newline"));  // then the end
  EXPECT_EQ(read_to_end(program.stdout_),
            "{\"command\":\"connected\"}\n{\"command\":\"disconnected\"}\n");
  EXPECT_EQ(program.exit_status(), 0);
  ::close(peer);
}

// Without --socket the program connects to the endpoint "af" it resolves itself; outside any
// bundle that is the fallback under $HOME/Library/Caches.
TEST(ConnectProgram, DefaultSocketIsTheResolvedEndpointPath) {
  const test_support::TemporaryHome temporary_home;
  const std::string home = temporary_home.path().native();
  const std::string endpoint_dir = home + "/Library/Caches/com.quorvalin.desktop";
  std::filesystem::create_directories(endpoint_dir);
  const std::string path = endpoint_dir + "/s.af";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  {
    Program program({"connect", "--client", "cli"});
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_up_to(peer, 24), frame(R"({"clientType":"cli"})"));
    program.close_stdin();
    EXPECT_EQ(program.exit_status(), 0);
    ::close(peer);
  }
  ::close(listener);
}

TEST_F(ConnectProgramTest, ExitStatusNamesTheFailure) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stderr_text;  // exact for the connection error, the start for usage errors
  };
  const std::vector<Case> cases = {
      {{"connect", "--socket", dir_ + "/absent"},
       1,
       "quorvalin-ipc connect: No such file or directory\n"},
      {{"connect", "--socket", path_, "--client", "safari"}, 2, "--client: expected autofill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Program program(c.args);
    // Read to its end before waiting: a child blocked on a full pipe would never exit.
    const std::string err = read_to_end(program.stderr_);
    EXPECT_EQ(program.exit_status(), c.status);
    if (c.status == 1) {
      EXPECT_EQ(err, c.stderr_text);
    } else {
      // The text may stand anywhere in the output; on failure the whole output is shown.
      EXPECT_NE(err.find(c.stderr_text), std::string::npos) << err;
    }
  }
}

}  // namespace

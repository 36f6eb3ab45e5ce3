#include "platform/appkit/workspace.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/appkit/internal/detached_launch.hpp"
#include "platform/appkit/internal/launch_readiness.hpp"
#include "platform/foundation/path_ops.hpp"
#include "testing/bundle_tree.hpp"
#include "testing/environment.hpp"
#include "testing/notify_socket.hpp"
#include "testing/wait.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::string_entry;
using test_support::write_file;
using test_support::xml_plist;
using ::testing::MatchesRegex;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process's state letter (R, S, Z, ...) from /proc, or 0 when it is gone.
char processState(pid_t pid) {
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold spaces or closing parentheses, so the last one
  // is searched for. In "42 (a) b) S 1" that is the one after b, and the state letter is two
  // characters further on. A process that is gone gives an empty text, no parenthesis and so 0.
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

pid_t parentOf(pid_t pid) {
  const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // After the last parenthesis come the state letter and then the parent's id, so the letter is
  // read only to step over it. The process must still exist, because an empty text has no fallback
  // here.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// This process has no child left to reap: no zombie, nothing still running.
void expectNoChildren() {
  errno = 0;
  // waitpid returns 0 while children are still running and a child's id when it reaps a zombie; a
  // process with no children gets -1 with ECHILD. Clearing errno first keeps an old value from
  // passing for the answer.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

struct Completion {
  std::shared_ptr<RunningApplication> application;
  std::optional<Error> error;
  std::thread::id thread;
};

// Opens `url` and waits for the completion handler; counts its calls in `calls`.
Completion open(const std::string& url, std::atomic<int>& calls) {
  std::promise<Completion> done;
  auto result = done.get_future();
  Workspace::sharedWorkspace().openApplication(
      url, OpenConfiguration{},
      [&done, &calls](std::shared_ptr<RunningApplication> application, std::optional<Error> error) {
        // Only the first call fulfils the promise, since a second set_value would throw
        // std::future_error on the launch thread. Later calls just raise the count, which the
        // tests then compare with 1.
        if (calls.fetch_add(1) == 0) {
          done.set_value({std::move(application), std::move(error), std::this_thread::get_id()});
        }
      });
  if (result.wait_for(test_support::kLimit) != std::future_status::ready) {
    ADD_FAILURE() << "the completion handler did not run";
    return {};
  }
  return result.get();
}

class WorkspaceTest : public ::testing::Test {
 protected:
  ~WorkspaceTest() override {
    // An assertion can end a test before it stops its stub, so the recorded processes are killed
    // here.
    for (const pid_t pid : started_) {
      kill(pid, SIGKILL);
    }
  }

  // A bundle at dir/<relative> whose Info.plist holds `info_entries`.
  std::string bundle(const std::string& relative, const std::string& info_entries) const {
    write_file(dir_ / relative / "Contents/Info.plist", xml_plist(info_entries));
    return (dir_ / relative).native();
  }

  // Lays out a bundle whose executable is the stub, reached through a symbolic link, and launches
  // it; returns the application once the stub has started.
  std::shared_ptr<RunningApplication> launchStub(std::atomic<int>& calls, Completion& completion) {
    // The files lie under real but are launched through link, which lets the tests see that the
    // reported URLs have their symbolic links resolved.
    bundle("real/Stub.app", string_entry("CFBundleExecutable", "Stub"));
    test_support::install_executable(QV_APP_STUB, dir_ / "real/Stub.app/Contents/MacOS/Stub");
    std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "link");
    completion = open((dir_ / "link/Stub.app").native(), calls);
    if (completion.application == nullptr) {
      ADD_FAILURE() << "not launched: "
                    << (completion.error ? completion.error->description() : "no error");
      return nullptr;
    }
    // Recorded before the wait, so the stub is killed at the end even when it never becomes ready.
    started_.push_back(completion.application->processIdentifier());
    EXPECT_TRUE(test_support::poll_until([&] { return std::filesystem::exists(ready_); }));
    return completion.application;
  }

  // Stops the stub and waits until it no longer runs (its new parent reaps it or leaves a zombie).
  static void stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_TRUE(test_support::poll_until([&] {
      const char state = processState(pid);
      return state == '\0' || state == 'Z';
    }));
  }

  test_support::TemporaryDirectory dir_;
  // Members are initialised in the order of declaration: the directory must exist before this path
  // is built from it, and the path before the variable below takes its value.
  std::filesystem::path ready_ = dir_ / "ready";
  // The stub finds the file to write through the environment it inherits.
  test_support::ScopedEnvironment ready_variable_{"QV_STUB_READY", ready_.native()};
  std::vector<pid_t> started_;
};

// The pointer refers to an element of the given vector and is valid only as long as that element
// is; with a temporary list the result may only be compared with null.
const RunningApplication* find(const std::vector<RunningApplication>& applications, pid_t pid) {
  for (const auto& application : applications) {
    if (application.processIdentifier() == pid) {
      return &application;
    }
  }
  return nullptr;
}

TEST_F(WorkspaceTest, ALaunchedBundleRunsAndIsListedWithItsBundleUrl) {
  std::atomic<int> calls{0};
  Completion completion;
  const auto application = launchStub(calls, completion);
  ASSERT_NE(application, nullptr);
  const pid_t pid = application->processIdentifier();
  const auto real = resolve_symlinks((dir_ / "real/Stub.app").native());

  EXPECT_EQ(completion.error, std::nullopt);
  EXPECT_NE(completion.thread, std::this_thread::get_id());
  EXPECT_EQ(application->bundleURL(), real);
  EXPECT_EQ(application->executableURL(), real + "/Contents/MacOS/Stub");
  // The stub's file holds a process id and a newline; the match shows that the reported id belongs
  // to the program itself and not to an intermediate process.
  EXPECT_EQ(readFile(ready_), std::to_string(pid) + "\n");

  const auto running = Workspace::sharedWorkspace().runningApplications();
  const auto* listed = find(running, pid);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->bundleURL(), real);
  EXPECT_EQ(listed->executableURL(), real + "/Contents/MacOS/Stub");
  // A program outside a bundle, such as this test, has no bundle URL.
  const auto* self = find(running, getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->bundleURL(), std::nullopt);
  EXPECT_EQ(self->executableURL(), test_support::this_executable().native());

  stop(pid);
  EXPECT_EQ(find(Workspace::sharedWorkspace().runningApplications(), pid), nullptr);
  EXPECT_EQ(calls.load(), 1);
}

// A line of /proc/<pid>/status, such as "SigIgn:\t0000000000000000".
std::string statusLine(pid_t pid, const std::string& name) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The colon is part of the comparison so that a name does not match a longer one that starts
    // with it.
    if (line.starts_with(name + ":")) {
      return line;
    }
  }
  return "";
}

// This process's environment as a launched program gets it, entries ended by NUL, without any
// NOTIFY_SOCKET of its own.
std::string callerEnvironment() {
  std::string own;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("NOTIFY_SOCKET=")) {
      own += std::string(*entry) + '\0';
    }
  }
  return own;
}

// A launched program's environment split into all but its last entry and the last entry.
std::pair<std::string, std::string> splitEnvironment(const std::string& environment) {
  const auto end = environment.size() > 1 ? environment.rfind('\0', environment.size() - 2) : 0;
  if (end == std::string::npos || environment.empty()) {
    return {"", environment};
  }
  return {environment.substr(0, end + 1),
          environment.substr(end + 1, environment.size() - end - 2)};
}

TEST_F(WorkspaceTest, ALaunchedApplicationIsDetachedFromTheCaller) {
  // What the caller has that the application must not inherit: a descriptor not marked
  // close-on-exec, an ignored signal, a blocked signal (the launch thread inherits the mask).
  const int inherited = ::open((dir_ / "descriptor").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(inherited, 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
  sigset_t blocked, previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);

  std::atomic<int> calls{0};
  Completion completion;
  const auto application = launchStub(calls, completion);
  ::close(inherited);
  sigaction(SIGHUP, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ASSERT_NE(application, nullptr);
  const pid_t pid = application->processIdentifier();
  const std::string proc = "/proc/" + std::to_string(pid);

  EXPECT_NE(getsid(pid), getsid(0));
  EXPECT_NE(parentOf(pid), getpid());
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), "/");
  const auto descriptors = [&proc] {
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
      open.push_back(entry.path().filename().native() + " " +
                     std::filesystem::read_symlink(entry.path()).native());
    }
    std::sort(open.begin(), open.end());
    return open;
  };
  // The socket sd_notify sends READY=1 from may still be open for a moment; nothing else is.
  const std::vector<std::string> standard{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
  test_support::poll_until([&] { return descriptors() == standard; });
  EXPECT_EQ(descriptors(), standard);
  EXPECT_EQ(statusLine(pid, "SigIgn"), "SigIgn:\t0000000000000000");
  EXPECT_EQ(statusLine(pid, "SigBlk"), "SigBlk:\t0000000000000000");
  // The environment is the caller's (the stub found QV_STUB_READY through it), with the
  // workspace's readiness socket last.
  const auto [own, notify] = splitEnvironment(readFile(proc + "/environ"));
  EXPECT_EQ(own, callerEnvironment());
  EXPECT_THAT(notify, MatchesRegex("NOTIFY_SOCKET=@[0-9a-f]+"));
  // Neither the intermediate process nor the application is this process's to reap.
  expectNoChildren();
  stop(pid);
  expectNoChildren();
}

TEST_F(WorkspaceTest, EachFailedLaunchReportsWhatFailedThroughTheHandler) {
  const auto stub_info = string_entry("CFBundleExecutable", "App");
  struct Case {
    std::string name;
    std::string info;  // "": no Info.plist
    std::function<void(const std::filesystem::path& macos)> executable;
    WorkspaceErrorCode code;
    std::string problem;
  };
  // The returned function captures the bytes and the mode by value, because it runs only in the
  // loop below, after this call's arguments are gone.
  const auto plain_file = [](const std::string& bytes, std::filesystem::perms mode) {
    return [bytes, mode](const std::filesystem::path& macos) {
      write_file(macos / "App", bytes);
      std::filesystem::permissions(macos / "App", mode);
    };
  };
  const auto nothing = [](const std::filesystem::path&) {};
  using std::filesystem::perms;
  const Case cases[] = {
      {"Absent.app", "-", nothing, WorkspaceErrorCode::BundleNotFound,
       "no application bundle there"},
      {"NoInfo.app", "", nothing, WorkspaceErrorCode::InfoDictionaryMissing,
       "its Contents/Info.plist is missing or not a property-list dictionary"},
      {"Unnamed.app", string_entry("CFBundleIdentifier", "com.example"), nothing,
       WorkspaceErrorCode::ExecutableNotNamed,
       "its Info.plist names no executable (CFBundleExecutable)"},
      {"Escape.app", string_entry("CFBundleExecutable", "../../../bin/true"), nothing,
       WorkspaceErrorCode::ExecutableNotNamed,
       "its Info.plist names no executable (CFBundleExecutable)"},
      {"Missing.app", stub_info, nothing, WorkspaceErrorCode::ExecutableMissing,
       "its executable {exe} does not exist"},
      {"NotExecutable.app", stub_info,
       [](const std::filesystem::path& macos) {
         // A program that can run is installed first and then loses its execute permission, so the
         // mode alone makes the launch fail.
         test_support::install_executable(QV_APP_STUB, macos / "App");
         std::filesystem::permissions(macos / "App", perms::owner_read | perms::owner_write);
       },
       WorkspaceErrorCode::ExecutableNotRunnable,
       "its executable {exe} cannot be run: Permission denied"},
      {"Script.app", stub_info, plain_file("no interpreter line\n", perms::owner_all),
       WorkspaceErrorCode::ExecutableNotRunnable,
       "its executable {exe} cannot be run: Exec format error"},
      {"Folder.app", stub_info,
       [](const std::filesystem::path& macos) {
         std::filesystem::create_directories(macos / "App");
       },
       WorkspaceErrorCode::ExecutableNotRunnable,
       "its executable {exe} cannot be run: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = (dir_ / c.name).native();
    // An info of "-" leaves out the whole bundle directory, while an empty one makes the
    // directories but writes no Info.plist.
    if (c.info != "-") {
      std::filesystem::create_directories(dir_ / c.name / "Contents/MacOS");
      if (!c.info.empty()) {
        bundle(c.name, c.info);
      }
      c.executable(dir_ / c.name / "Contents/MacOS");
    }
    std::atomic<int> calls{0};
    const auto completion = open(url, calls);
    EXPECT_EQ(completion.application, nullptr);
    EXPECT_NE(completion.thread, std::this_thread::get_id());
    ASSERT_TRUE(completion.error);
    EXPECT_EQ(completion.error->domain, WorkspaceErrorDomain);
    EXPECT_EQ(completion.error->code, static_cast<std::int64_t>(c.code));
    auto problem = c.problem;
    if (const auto at = problem.find("{exe}"); at != std::string::npos) {
      // The message starts with the URL as the caller gave it but names the executable by its
      // resolved path, so only the latter goes through resolve_symlinks. The 5 is the length of
      // "{exe}".
      problem.replace(at, 5, resolve_symlinks(url) + "/Contents/MacOS/App");
    }
    EXPECT_EQ(completion.error->localizedDescription(), "Cannot launch " + url + ": " + problem);
    EXPECT_EQ(calls.load(), 1);
    // The system keeps what the handler heard.
    const auto records = Workspace::sharedWorkspace().launchRecords();
    // The record is stored before the handler is called, so it is already there when open()
    // returns, and it is the last one because the cases run one after another.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().url, url);
    EXPECT_EQ(records.back().error, completion.error);
    EXPECT_EQ(records.back().pid, -1);
  }
  expectNoChildren();
}

// What a launched application writes to standard error before it exits is kept in its log under
// HOME, appended launch after launch, and the launch record says where its lines start.
TEST_F(WorkspaceTest, ALaunchedApplicationsStandardErrorIsAppendedToItsLog) {
  const auto home = dir_ / "home";
  std::filesystem::create_directories(home);
  const test_support::ScopedEnvironment home_variable{"HOME", home.native()};
  const test_support::ScopedEnvironment message{"QV_STUB_MESSAGE", "cannot open the vault"};
  const auto url = bundle("Logged.app", string_entry("CFBundleExecutable", "Stub") +
                                            string_entry("CFBundleIdentifier", "com.example.app"));
  test_support::install_executable(QV_APP_STUB, dir_ / "Logged.app/Contents/MacOS/Stub");
  const auto log = home / "Library/Logs/com.example.app/Stub.log";
  const std::string line = "cannot open the vault\n";

  for (std::size_t launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    // The file left by the first launch would satisfy the wait below before the second stub had
    // started.
    std::filesystem::remove(ready_);
    std::atomic<int> calls{0};
    const auto completion = open(url, calls);
    ASSERT_NE(completion.application, nullptr);
    const pid_t pid = completion.application->processIdentifier();
    started_.push_back(pid);
    ASSERT_TRUE(test_support::poll_until([&] { return std::filesystem::exists(ready_); }));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/2"), log);
    EXPECT_EQ(readFile(log), launch == 0 ? line : line + line);

    const auto record = Workspace::sharedWorkspace().launchRecords().back();
    EXPECT_EQ(record.pid, pid);
    EXPECT_EQ(record.error, std::nullopt);
    EXPECT_EQ(record.standardErrorLog, log.native());
    // The line is 22 bytes with its newline, so the first launch starts at offset 0 and the second
    // at 22, right behind what the first one wrote.
    EXPECT_EQ(record.standardErrorOffset, launch * line.size());
    stop(pid);
  }
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(log).permissions(), perms::owner_read | perms::owner_write);
  EXPECT_EQ(std::filesystem::status(log.parent_path()).permissions(), perms::owner_all);
}

// The launch completes when the program says it has finished launching, or when it exits first;
// a NOTIFY_SOCKET the caller has is neither passed on nor told anything.
TEST_F(WorkspaceTest, ALaunchCompletesWhenTheApplicationIsReadyOrHasEnded) {
  // Another service manager's socket, which the caller has in its environment.
  const test_support::NotifySocket caller_socket;
  const std::string& caller_address = caller_socket.address();
  struct Case {
    std::string name;
    std::string mode;  // QV_STUB_LAUNCH
    bool caller_has_notify_socket;
    bool finished_launching;
  };
  const Case cases[] = {
      {"Ready.app", "", false, true},
      {"Exits.app", "exit", false, false},
      {"CallerNotified.app", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ready_);
    const test_support::ScopedEnvironment mode{"QV_STUB_LAUNCH", c.mode};
    std::optional<test_support::ScopedEnvironment> caller;
    if (c.caller_has_notify_socket) {
      caller.emplace("NOTIFY_SOCKET", caller_address);
    }
    const auto url = bundle(c.name, string_entry("CFBundleExecutable", "Stub"));
    test_support::install_executable(QV_APP_STUB, dir_ / c.name / "Contents/MacOS/Stub");
    std::atomic<int> calls{0};
    const auto completion = open(url, calls);
    ASSERT_NE(completion.application, nullptr);
    const pid_t pid = completion.application->processIdentifier();
    started_.push_back(pid);
    EXPECT_EQ(completion.error, std::nullopt);
    EXPECT_EQ(completion.application->isFinishedLaunching(), c.finished_launching);
    // The stub wrote its file before it said it was ready or exited: the launch waited for it.
    EXPECT_TRUE(std::filesystem::exists(ready_));
    const char state = processState(pid);
    if (c.mode == "exit") {
      EXPECT_TRUE(state == '\0' || state == 'Z') << state;
    } else {
      EXPECT_TRUE(state != '\0' && state != 'Z') << state;
      const auto environment = readFile("/proc/" + std::to_string(pid) + "/environ");
      EXPECT_EQ(environment.find("NOTIFY_SOCKET=" + caller_address), std::string::npos);
      EXPECT_THAT(splitEnvironment(environment).second, MatchesRegex("NOTIFY_SOCKET=@[0-9a-f]+"));
      stop(pid);
    }
    EXPECT_EQ(caller_socket.next(0ms), std::nullopt);
    EXPECT_EQ(calls.load(), 1);
  }
}

// A program that never says it is ready: the wait ends at the bound, or at once when the
// workspace stops waiting (it goes at exit).
TEST_F(WorkspaceTest, AProgramThatNeverSaysItIsReadyIsWaitedForUntilTheBound) {
  const test_support::ScopedEnvironment mode{"QV_STUB_LAUNCH", "never"};
  const auto readiness = internal::LaunchReadiness::open();
  ASSERT_TRUE(readiness);
  const auto started =
      internal::launchDetached(QV_APP_STUB, -1, internal::launchEnvironment(readiness->address()));
  ASSERT_EQ(started.outcome, internal::DetachedLaunch::Outcome::Started);
  started_.push_back(started.pid);
  ASSERT_TRUE(test_support::poll_until([&] { return std::filesystem::exists(ready_); }));
  using Outcome = internal::LaunchReadiness::Outcome;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(readiness->await(started.pid, started.process.get(), 200ms, -1), Outcome::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);

  const internal::OwnedDescriptor stopping(::eventfd(1, EFD_CLOEXEC));
  EXPECT_EQ(readiness->await(started.pid, started.process.get(), 1h, stopping.get()),
            Outcome::Stopped);

  // Another process's READY=1 on the same socket does not count: it is sent before that process
  // exits, and the wait (watching that exit) ends with the exit alone.
  std::optional<internal::DetachedLaunch> other;
  {
    const test_support::ScopedEnvironment ready_then_exit{"QV_STUB_LAUNCH", "ready-then-exit"};
    other = internal::launchDetached(QV_APP_STUB, -1,
                                     internal::launchEnvironment(readiness->address()));
  }
  ASSERT_EQ(other->outcome, internal::DetachedLaunch::Outcome::Started);
  EXPECT_EQ(readiness->await(started.pid, other->process.get(), 1h, -1), Outcome::Exited);
  stop(started.pid);
}

TEST_F(WorkspaceTest, ACompletionHandlerMayLaunchAgain) {
  std::promise<std::optional<Error>> second;
  auto result = second.get_future();
  const auto url = (dir_ / "Absent.app").native();
  Workspace::sharedWorkspace().openApplication(
      url, OpenConfiguration{},
      [&second, url](std::shared_ptr<RunningApplication>, std::optional<Error>) {
        // This call runs on the launch thread of the first one. It would deadlock if the workspace
        // called handlers while holding its mutex, since openApplication takes that mutex itself.
        // The outer launch is not yet marked finished, so the thread does not try to join itself.
        Workspace::sharedWorkspace().openApplication(
            url, OpenConfiguration{},
            [&second](std::shared_ptr<RunningApplication>, std::optional<Error> error) {
              second.set_value(std::move(error));
            });
      });
  ASSERT_EQ(result.wait_for(test_support::kLimit), std::future_status::ready);
  const auto error = result.get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, static_cast<std::int64_t>(WorkspaceErrorCode::BundleNotFound));
}

}  // namespace
}  // namespace platform

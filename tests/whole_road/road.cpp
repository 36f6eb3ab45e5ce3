/*
 * Runs the built programs from a private copy of the bundle and keeps track of the processes that
 * come from it. Road makes the copy and a HOME, builds paths, arguments and environments from
 * them, and hands these to ChildProcess. Processes are recognised by their executable path in
 * /proc rather than by remembered pids, so a desktop launched by the extension is found as well.
 * Progress is followed by polling: EventLog rereads the event file, and start_desktop and reap
 * look again until a deadline. Teardown has to kill and reap before the temporary directory goes.
 */
#include "tests/whole_road/road.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace whole_road {
namespace fs = std::filesystem;

namespace {

// Both paths are relative and lie inside the bundle, so the single prefix of the copy covers the
// desktop and the extension.
constexpr std::string_view kDesktopInBundle = "Contents/MacOS/quorvalin-desktop";
constexpr std::string_view kExtensionInBundle =
    "Contents/PlugIns/autofill-extension.appex/Contents/MacOS/quorvalin-autofill";
// How often a wait on a growing file or a vanishing process looks again.
constexpr std::chrono::milliseconds kPollInterval{10};

// Plain substring search, in any order; an empty list matches every line.
bool contains_all(const std::string& line, std::initializer_list<std::string_view> fragments) {
  for (const std::string_view fragment : fragments) {
    if (line.find(fragment) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// Reads the kernel's link, which holds the resolved absolute path, so callers must compare it with
// a path free of symbolic links.
std::optional<std::string> executable_of(pid_t pid) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) {
    return std::nullopt;  // gone, a zombie, or not ours to see
  }
  return exe.native();
}

std::vector<pid_t> processes_running_under(const std::string& prefix) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().native();
    // Only the all-digit entries of /proc are processes; this check also keeps std::stol from
    // throwing on names such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (const auto exe = executable_of(pid); exe && exe->rfind(prefix, 0) == 0) {
      found.push_back(pid);
    }
  }
  return found;
}

// Reaps `pid` if it is a child of this process (a launched desktop is one, through the
// subreaper); otherwise waits for it to disappear. False at the limit.
bool reap(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    // waitpid gives 0 while a child still runs, so the loop goes on. ECHILD means the process is
    // not our child (or is already reaped), and then an unreadable executable link is taken as its
    // end.
    if (reaped == pid || (reaped < 0 && errno == ECHILD && !executable_of(pid))) {
      return true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

std::optional<long> status_field(pid_t pid, std::string_view field) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the field directly, so "VmRSS" cannot match a longer name that starts
    // the same. From "VmRSS:    1234 kB" std::stol skips the blanks, stops at the unit and gives
    // 1234.
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

// The outputs are read only after the wait, so that they include what the child wrote last.
RunResult run_to_end(ChildProcess& child) {
  RunResult run;
  run.exit = child.wait();
  run.out = child.output();
  run.err = child.errors();
  return run;
}

std::string RunResult::describe() const {
  // Qualified because the member describe() hides the free function of that name.
  return whole_road::describe(exit) + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

std::vector<std::string> EventLog::lines() const {
  std::vector<std::string> out;
  std::istringstream text(read_file(path_));
  std::string line;
  while (std::getline(text, line)) {
    // getline sets eof when it meets the end before a newline: "a\nb" yields only "a", and "b" is
    // returned by a later call once its newline is there.
    if (!text.eof()) {  // a last line without its newline is still being written
      out.push_back(line);
    }
  }
  return out;
}

std::vector<std::string> EventLog::matching(
    std::initializer_list<std::string_view> fragments) const {
  std::vector<std::string> out;
  for (std::string& line : lines()) {
    if (contains_all(line, fragments)) {
      out.push_back(std::move(line));
    }
  }
  return out;
}

bool EventLog::wait_for(std::initializer_list<std::string_view> fragments, std::size_t count,
                        std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is looked at only after a failed match, so the file is read at least once even
  // with a zero limit, and a count of 0 succeeds at once.
  while (matching(fragments).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string wanted;
      for (const std::string_view fragment : fragments) {
        wanted += " " + std::string(fragment);
      }
      ADD_FAILURE() << "fewer than " << count << " event lines with" << wanted << " within "
                    << limit.count() << " s; the events:\n"
                    << read_file(path_);
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// The quote before the name matters: event("connected") does not match a "disconnected" line. The
// match is textual, so it relies on JSON written without blanks around the colon.
std::string event(std::string_view name) {
  return "\"event\":\"" + std::string(name) + "\"";
}

std::string request(std::string_view tag) {
  return "\"request\":\"" + std::string(tag) + "\"";
}

std::string event_text(const std::string& line) {
  rapidjson::Document document;
  document.Parse(line.c_str(), line.size());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("text") ||
      !document["text"].IsString()) {
    return {};
  }
  // The explicit length keeps a text that contains an escaped NUL whole.
  return {document["text"].GetString(), document["text"].GetStringLength()};
}

Road::Road() {
  // Orphans of our children (the detached desktop) become ours to reap.
  EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Canonical because the links in /proc are resolved: with a symbolic link in the temporary path,
  // no process would match the bundle's prefix.
  directory_ = fs::canonical(temporary_.path()).native();
  bundle_ = directory_ + "/Quorvalin.app";
  home_ = directory_ + "/home";
  std::error_code error;
  fs::copy(QV_BUNDLE, bundle_, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           error);
  if (error) {
    ADD_FAILURE() << "cannot copy the bundle " << QV_BUNDLE << ": " << error.message();
    return;
  }
  if (::mkdir(home_.c_str(), 0700) != 0) {
    ADD_FAILURE() << "cannot make " << home_;
    return;
  }
  ready_ = true;
}

Road::~Road() {
  // Must come first: the members, and with them the temporary directory, are destroyed after this
  // body.
  stop_everything();
  // Takes any ended child of the test process, whichever object started it; stops at 0 (the rest
  // still run) or -1 (no children left).
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    // desktops that idled out or stopped by themselves after their launcher ended
  }
}

std::string Road::socket_path() const {
  return home_ + "/Library/Group Containers/" + QV_APP_GROUP + "/s.af";
}

std::string Road::vault_path() const {
  return home_ + "/Library/Group Containers/" + QV_APP_GROUP + "/vault.sqlite3";
}

std::string Road::desktop_executable() const {
  return bundle_ + "/" + std::string(kDesktopInBundle);
}

std::string Road::extension_executable() const {
  return bundle_ + "/" + std::string(kExtensionInBundle);
}

std::vector<std::string> Road::environment(const Variables& extra) const {
  std::vector<std::string> out;
  for (const char* name :
       {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    // A name that `extra` also sets is skipped here, so that it does not appear twice.
    if (const char* value = std::getenv(name); value != nullptr && extra.count(name) == 0) {
      out.push_back(std::string(name) + "=" + value);
    }
  }
  out.push_back("HOME=" + home_);
  out.push_back("LANG=en_US.UTF-8");
  Variables desktop{{"QV_DESKTOP_VAULT", vault_path()},
                    {"QV_DESKTOP_TEST_PROMPTS", "accept:" + std::string(kTestMasterPassword)}};
  for (const auto& [name, value] : extra) {
    // An entry of `extra` replaces the default: {"QV_DESKTOP_VAULT", ""} leaves
    // "QV_DESKTOP_VAULT=" as the only entry of that name.
    desktop.erase(name);
    out.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : desktop) {
    out.push_back(name + "=" + value);
  }
  return out;
}

std::string Road::new_file(std::string_view prefix) const {
  // One atomic counter serves all prefixes, so parallel callers get distinct numbers, e.g.
  // "desktop-1" and then "extension-2".
  return file(std::string(prefix) + "-" + std::to_string(++runs_));
}

std::unique_ptr<ChildProcess> Road::start_extension(const std::vector<std::string>& arguments,
                                                    const Variables& extra) const {
  std::vector<std::string> with_log = arguments;
  with_log.push_back("--log");
  const std::string name = new_file("extension");
  return std::make_unique<ChildProcess>(extension_executable(), with_log, environment(extra),
                                        name + ".out", name + ".err");
}

RunResult Road::extension(const std::vector<std::string>& arguments, const Variables& extra) const {
  // The temporary pointer lives until the end of the full expression, so the child object outlasts
  // run_to_end.
  return run_to_end(*start_extension(arguments, extra));
}

Desktop Road::start_desktop(const std::vector<std::string>& arguments) const {
  const std::string name = new_file("desktop");
  std::vector<std::string> all{"--log", "--events", name + ".events"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  Desktop desktop{std::make_unique<ChildProcess>(desktop_executable(), all, environment(),
                                                 name + ".out", name + ".err"),
                  EventLog(name + ".events")};
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (desktop.events.matching({whole_road::event("listening")}).empty()) {
    const auto running = executable_of(desktop.process->pid());
    // Comparing the executable also catches a desktop that has already exited: its link can no
    // longer be read, so the wait fails at once instead of at the deadline.
    if (running != desktop_executable() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the desktop did not listen (running: " << running.value_or("nothing")
                    << "); its stderr:\n"
                    << desktop.process->errors();
      desktop.process.reset();
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return desktop;
}

std::vector<pid_t> Road::processes_from_copy() const {
  // Without the guard an empty bundle_ would give the prefix "/", which matches every readable
  // process, and stop_everything kills what this returns. The added slash keeps out siblings whose
  // names merely begin like the bundle's.
  return bundle_.empty() ? std::vector<pid_t>{} : processes_running_under(bundle_ + "/");
}

std::vector<pid_t> Road::desktop_processes() const {
  std::vector<pid_t> out;
  for (const pid_t pid : processes_from_copy()) {
    if (executable_of(pid) == desktop_executable()) {
      out.push_back(pid);
    }
  }
  return out;
}

void Road::stop_everything() {
  for (const pid_t pid : processes_from_copy()) {
    ::kill(pid, SIGKILL);
    // An exit status can be collected only once, so a process reaped here has none left for a
    // later wait on it.
    EXPECT_TRUE(reap(pid)) << "process " << pid << " from the copy did not go";
  }
  // A second scan catches a process that was started from the copy while the loop was running.
  EXPECT_EQ(processes_from_copy(), std::vector<pid_t>{}) << "processes still run from the copy";
}

std::optional<long> resident_kib(pid_t pid) {
  return status_field(pid, "VmRSS");
}

std::optional<long> descriptor_count(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++count;
  }
  // A failure to open or to advance gives nothing rather than a partial count.
  if (error) {
    return std::nullopt;
  }
  return count;
}

}  // namespace whole_road

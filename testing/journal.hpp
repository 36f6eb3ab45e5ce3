#pragma once
// Reading back what reached the machine's systemd journal, for the tests of what writes to it.
// A JournalFollower runs `journalctl --follow --output=json` with the test's matches as a child for
// its whole life and reads each entry as journalctl prints it, so a test waits for the entry it
// wants (with a generous limit) instead of sleeping. Other tests write to the same journal at the
// same time: match on something unique to the test.
//
// Linked as qv::testing_journal. Not thread-safe: one follower belongs to one thread.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/wait.hpp"

extern char** environ;

namespace test_support {

// One entry's fields that hold text (a field given several times or holding binary data, which
// journalctl prints as an array, is left out).
using JournalEntry = std::map<std::string, std::string>;

namespace journal_detail {

inline constexpr char kSocket[] = "/run/systemd/journal/socket";

inline bool daemon_listening() {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kSocket, sizeof kSocket);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

inline std::optional<std::filesystem::path> journalctl() {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::filesystem::path candidate =
        std::filesystem::path(directories.substr(start, end - start)) / "journalctl";
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Root reads every journal file; other users need one of the journal's reading groups.
inline bool may_read_system_journal() {
  if (::geteuid() == 0) {
    return true;
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(
      std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (const char* name : {"systemd-journal", "adm", "wheel"}) {
    if (const group* entry = ::getgrnam(name)) {
      for (const gid_t gid : groups) {
        if (gid == entry->gr_gid) {
          return true;
        }
      }
    }
  }
  return false;
}

inline JournalEntry parse_entry(const std::string& line) {
  JournalEntry entry;
  rapidjson::Document document;
  document.Parse(line.data(), line.size());
  if (document.HasParseError() || !document.IsObject()) {
    return entry;
  }
  // Indexed: comparing the library's member iterators is ambiguous under C++20's operator rules.
  const auto members = document.MemberBegin();
  for (rapidjson::SizeType i = 0; i < document.MemberCount(); ++i) {
    const auto& member = members[i];
    if (member.value.IsString()) {
      entry.emplace(member.name.GetString(),
                    std::string(member.value.GetString(), member.value.GetStringLength()));
    }
  }
  return entry;
}

}  // namespace journal_detail

// Why entries written here cannot be read back, or nullopt when they can: a journal daemon must
// listen on /run/systemd/journal/socket, journalctl must be on PATH, and this user must be allowed
// to read the system journal.
inline std::optional<std::string> journal_unavailable() {
  if (!journal_detail::daemon_listening()) {
    return std::string("no journal listens on ") + journal_detail::kSocket +
           " (scripts/journal starts one, as root)";
  }
  if (!journal_detail::journalctl()) {
    return std::string("journalctl is not on PATH");
  }
  if (!journal_detail::may_read_system_journal()) {
    return std::string("this user may not read the system journal");
  }
  return std::nullopt;
}

class JournalFollower {
 public:
  // Follows every entry that matches all of `matches` ("FIELD=value"), from the oldest one the
  // journal keeps. REQUIRES: journal_unavailable() is nullopt. Throws std::runtime_error when
  // journalctl cannot be started.
  explicit JournalFollower(const std::vector<std::string>& matches) {
    const std::filesystem::path program = journal_detail::journalctl().value_or("journalctl");
    std::vector<std::string> arguments{program.native(), "--follow",   "--lines=all",
                                       "--output=json",  "--no-pager", "--quiet"};
    arguments.insert(arguments.end(), matches.begin(), matches.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ends[0];
    if (spawned != 0) {
      pid_ = -1;
      ::close(output_);
      throw std::runtime_error("cannot start " + program.native());
    }
  }
  JournalFollower(const JournalFollower&) = delete;
  JournalFollower& operator=(const JournalFollower&) = delete;
  // Stops journalctl by its process id and reaps it.
  ~JournalFollower() {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(output_);
  }

  // The first entry for which `wanted` holds, among those read so far and those that arrive
  // within `limit`; nullopt when none did.
  std::optional<JournalEntry> wait_for(const std::function<bool(const JournalEntry&)>& wanted,
                                       std::chrono::milliseconds limit = kLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (std::size_t next = 0;; ++next) {
      while (next == entries_.size()) {
        if (!read_more(deadline)) {
          return std::nullopt;
        }
      }
      if (wanted(entries_[next])) {
        return entries_[next];
      }
    }
  }

  // Every entry read so far, oldest first.
  const std::vector<JournalEntry>& entries() const { return entries_; }

 private:
  // Reads what journalctl printed, waiting until `deadline` for something; false when nothing
  // came (the limit, or journalctl ended).
  bool read_more(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) {
      return true;
    }
    if (polled <= 0) {
      return false;
    }
    char chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      entries_.push_back(journal_detail::parse_entry(pending_.substr(0, end)));
      pending_.erase(0, end + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;  // the start of a line not yet complete
  std::vector<JournalEntry> entries_;
};

}  // namespace test_support

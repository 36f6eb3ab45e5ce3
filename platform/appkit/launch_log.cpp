/*
 * Opens an application's log file and hands it out as a move-only owner of the descriptor. open()
 * checks both names, creates the directories, opens the file and then records the size at which
 * new output will begin. A failure in the names, directories, open or file check returns nothing.
 */
#include "platform/appkit/internal/launch_log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/path_ops.hpp"

namespace platform::internal {

namespace {

// An application's log stays readable: one that grew past this starts afresh at the next launch.
constexpr off_t kLogLimit = 1024 * 1024;

// Both names become path components, so a slash or a bundle identifier of ".." would lead out of
// Library/Logs.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Creates each missing directory of `path` below `home`, owner-only.
bool makeDirectories(const std::string& home, const std::string& relative) {
  std::string path = home;
  std::size_t start = 0;
  while (start < relative.size()) {
    // For "Library/Logs/x" the first pass takes characters 0 to 6 and continues at 8. On the last
    // component find() returns npos, which min() cuts to the size, and the loop then ends.
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    path = append_path_component(path, relative.substr(start, end - start));
    // An existing directory counts as success and keeps its mode.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

LaunchLog::~LaunchLog() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

LaunchLog::LaunchLog(LaunchLog&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), offset_(other.offset_) {}

LaunchLog& LaunchLog::operator=(LaunchLog&& other) noexcept {
  // Without this check a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    offset_ = other.offset_;
  }
  return *this;
}

std::optional<LaunchLog> LaunchLog::open(const std::string& bundle_id,
                                         const std::string& executable) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !isPlainName(bundle_id) || !isPlainName(executable)) {
    return std::nullopt;
  }
  const std::string directory = "Library/Logs/" + bundle_id;
  if (!makeDirectories(home, directory)) {
    return std::nullopt;
  }
  LaunchLog log;
  log.path_ = append_path_component(append_path_component(home, directory), executable + ".log");
  log.fd_ = ::open(log.path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat status {};
  // On these early returns the destructor of `log` closes a descriptor that was opened.
  if (log.fd_ < 0 || ::fstat(log.fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  // A file of exactly 1 MiB is kept. If truncation fails, the old size stays, so offset() still
  // marks the end of the existing text.
  if (status.st_size > kLogLimit && ::ftruncate(log.fd_, 0) == 0) {
    status.st_size = 0;
  }
  log.offset_ = static_cast<std::uintmax_t>(status.st_size);
  return log;
}

}  // namespace platform::internal

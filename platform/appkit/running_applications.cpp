// Workspace::runningApplications, read from /proc.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/appkit/workspace.hpp"
#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<pid_t> pidOfEntry(const std::string& name) {
  pid_t pid = 0;
  const auto* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, pid);
  if (error != std::errc() || stop != end || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// <X>/Contents/MacOS/<name> belongs to the bundle <X>, as for Bundle.
std::optional<std::string> bundleOfExecutable(const std::string& executable) {
  const auto folder = delete_last_path_component(executable);
  const auto contents = delete_last_path_component(folder);
  if (!folder.ends_with("/MacOS") || !contents.ends_with("/Contents")) {
    return std::nullopt;
  }
  return delete_last_path_component(contents);
}

// The running executable of `pid`, or nothing when the process is another user's, has gone
// meanwhile, is a zombie or a kernel thread.
std::optional<std::string> executableOf(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  struct stat status {};
  if (::stat(process.c_str(), &status) != 0 || status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  std::error_code error;
  auto executable = std::filesystem::read_symlink(process + "/exe", error).native();
  if (error || executable.empty()) {
    return std::nullopt;
  }
  // A program whose file was replaced or removed still runs from where it was started.
  if (executable.ends_with(kDeletedSuffix) && !std::filesystem::exists(executable, error)) {
    executable.resize(executable.size() - kDeletedSuffix.size());
  }
  return executable;
}

}  // namespace

std::vector<RunningApplication> Workspace::runningApplications() const {
  std::vector<RunningApplication> applications;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const auto pid = pidOfEntry(it->path().filename().native());
    if (!pid) {
      continue;
    }
    if (auto executable = executableOf(*pid)) {
      auto bundle = bundleOfExecutable(*executable);
      applications.emplace_back(*pid, std::move(*executable), std::move(bundle));
    }
  }
  std::sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    return a.processIdentifier() < b.processIdentifier();
  });
  return applications;
}

}  // namespace platform

/*
 * Turns an endpoint name into a socket path by picking a directory, making it if needed and
 * appending the file name. The app group container is tried first and used only if it exists after
 * the attempt to create it. Otherwise the path goes under the user's cache directory, found
 * through HOME or else the account record. Nothing is cached, so each call reads the environment
 * and file system again.
 */
#include "core/ipc/path.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objc/desktop_objc.hpp"

namespace desktop_core::ipc {
namespace {

std::string socket_in(const std::string& directory, std::string_view name) {
  std::string socket_path = directory;
  socket_path += "/s.";
  socket_path += name;
  return socket_path;
}

// Creates `directory` and its missing parents with mode 0700, ignoring every error. The socket in
// it carries vault data, so new directories are owner-only; existing ones are not touched.
void create_owner_only_directories(const std::string& directory) {
  // The search starts at index 1 so that the root slash yields no empty prefix: "/a/b/c" makes
  // "/a", then "/a/b", and the call after the loop makes the full path.
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    ::mkdir(directory.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(directory.c_str(), 0700);
}

bool exists(const std::string& directory) {
  struct stat metadata {};
  return ::stat(directory.c_str(), &metadata) == 0;
}

std::optional<std::string> account_home_directory() {
  // sysconf gives only a hint and may return -1, in which case the buffer starts at 1024 bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024u, '\0');
  for (;;) {
    struct passwd record {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found);
    // ERANGE means the record did not fit. From 1024 the buffer doubles up to ten times, to
    // 1048576 bytes; a further ERANGE ends in nullopt below.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
      return std::nullopt;
    }
    // pw_dir points into the local buffer, so the text must be copied out before returning.
    return std::string(found->pw_dir);
  }
}

std::string user_cache_directory() {
  const char* home = std::getenv("HOME");
  std::optional<std::string> directory;
  if (home != nullptr && *home != '\0') {
    directory = home;
  } else {
    directory = account_home_directory();
  }
  if (!directory) {
    throw std::runtime_error("Could not find user cache directory");
  }
  return *directory + "/Library/Caches";
}

std::optional<std::string> app_group_container() {
  const auto group = desktop_objc::app_group_id();
  return group ? desktop_objc::app_group_container_path(*group) : std::nullopt;
}

std::string fallback_directory_name() {
  // The bundle identifier counts only where an app group is configured.
  if (desktop_objc::app_group_id()) {
    if (auto identifier = desktop_objc::bundle_identifier()) {
      return *identifier;
    }
  }
  return std::string(kDefaultDirectoryName);
}

}  // namespace

std::string path(std::string_view name) {
  if (const auto container = app_group_container()) {
    create_owner_only_directories(*container);
    // Creation errors were ignored, so this check decides whether the container is usable or the
    // fallback applies.
    if (exists(*container)) {
      return socket_in(*container, name);
    }
  }
  // May throw when no home is known, before any fallback directory is created.
  const std::string directory = user_cache_directory() + "/" + fallback_directory_name();
  create_owner_only_directories(directory);
  return socket_in(directory, name);
}

std::vector<std::string> all_paths(std::string_view name) {
  return {path(name)};
}

}  // namespace desktop_core::ipc

/*
 * Treats paths as text, narrowing views and copying into a string for the result. Trailing slashes
 * are dropped through strip_trailing_separators, so "/a/b/" is handled as "/a/b" and the root
 * stays "/".
 */
#include "platform/foundation/path_ops.hpp"

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// The path without trailing separators; the root stays "/".
std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

std::string_view last_component(std::string_view path) {
  path = strip_trailing_separators(path);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string resolve_symlinks(std::string_view path) {
  std::error_code error;
  // weakly_canonical also resolves a path whose tail does not exist yet, as the platform does.
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  if (error || resolved.empty()) {
    return std::string(path);
  }
  return std::string(strip_trailing_separators(resolved.native()));
}

std::string delete_last_path_component(std::string_view path) {
  path = strip_trailing_separators(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return "";
  }
  // The only slash left is the root itself; cutting in front of it would give an empty path.
  if (slash == 0) {
    return "/";
  }
  // Repeated slashes go too: "/a//b" is cut to "/a/" and ends as "/a".
  return std::string(strip_trailing_separators(path.substr(0, slash)));
}

std::string path_extension(std::string_view path) {
  const auto name = last_component(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || name == "/") {
    return "";
  }
  // A leading dot counts as well, so ".profile" gives "profile", while "b." gives an empty text.
  return std::string(name.substr(dot + 1));
}

std::string append_path_component(std::string_view path, std::string_view component) {
  if (path.empty()) {
    return std::string(component);
  }
  std::string joined(strip_trailing_separators(path));
  // After stripping, only the root still ends in a slash, and a second one would give "//x".
  if (joined.back() != '/') {
    joined += '/';
  }
  // Leading slashes of the component are dropped so that "/a" and "/b" join as "/a/b".
  while (!component.empty() && component.front() == '/') {
    component.remove_prefix(1);
  }
  joined += component;
  return joined;
}

}  // namespace platform

#pragma once
// Path-string operations in the manner of the platform's string path methods. Paths are plain
// UTF-8 strings with '/' separators; none of these functions touches the file system except
// resolve_symlinks. All are pure and thread-safe.

#include <string>
#include <string_view>

#include "platform/export.hpp"

namespace platform {

// The path with every symbolic link of its existing prefix resolved and "." and ".." removed,
// made absolute. A path whose resolution fails comes back unchanged.
PLATFORM_EXPORT std::string resolve_symlinks(std::string_view path);

// The path without its last component and without trailing separators:
// "/a/b.c" -> "/a", "/a/b/" -> "/a", "/a" -> "/", "/" -> "/", "b.c" -> "".
// For any path of two or more characters the result is strictly shorter.
PLATFORM_EXPORT std::string delete_last_path_component(std::string_view path);

// The text after the last '.' of the last component, or "" when it has none:
// "/a/b.app" -> "app", "/a/b.app/" -> "app", "/a/b" -> "", "/a.d/b" -> "".
PLATFORM_EXPORT std::string path_extension(std::string_view path);

// The path with `component` appended after exactly one separator; `component` may itself hold
// separators ("Contents/Info.plist"). An empty path yields the component unchanged.
PLATFORM_EXPORT std::string append_path_component(std::string_view path,
                                                  std::string_view component);

}  // namespace platform

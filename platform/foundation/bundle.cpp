/*
 * Works out a bundle from the executable's path: the two folders above it are compared by name,
 * and a match leads to reading Info.plist. main_bundle passes the running program's path to
 * for_executable, which builds the result through the private constructor. A failed step leaves an
 * empty value behind and raises no error.
 */
#include "platform/foundation/bundle.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

std::string running_executable_path() {
  std::error_code error;
  // The kernel's link already has every symbolic link resolved.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.native();
}

}  // namespace

Bundle::Bundle(std::string executable_path, std::string bundle_url, PlistValue info_dictionary)
    : executable_path_(std::move(executable_path)),
      bundle_url_(std::move(bundle_url)),
      info_dictionary_(std::move(info_dictionary)) {}

Bundle Bundle::main_bundle() {
  return for_executable(running_executable_path());
}

Bundle Bundle::for_executable(std::string executable_path) {
  const std::string folder = delete_last_path_component(executable_path);
  const std::string contents = delete_last_path_component(folder);
  // For /A/X.app/Contents/MacOS/x, folder is /A/X.app/Contents/MacOS and contents is
  // /A/X.app/Contents, so the bundle becomes /A/X.app. The slash in each suffix keeps a folder
  // such as OldMacOS from matching.
  const bool in_bundle = folder.ends_with("/MacOS") && contents.ends_with("/Contents");
  if (!in_bundle) {
    return Bundle(std::move(executable_path), folder, PlistValue());
  }
  auto info = dictionary_with_contents_of_file(append_path_component(contents, "Info.plist"));
  return Bundle(std::move(executable_path), delete_last_path_component(contents),
                info ? std::move(*info) : PlistValue());
}

std::optional<PlistValue> Bundle::object_for_info_dictionary_key(std::string_view key) const {
  return info_dictionary_.get(key);
}

}  // namespace platform

#pragma once
// Bundle trees for tests: files and property lists laid out in a temporary directory, the
// entitlements of a bundle, and real executables copied into them, for the tests of every library
// that reads bundles (platform, objc, core/ipc) and of the front end.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/temporary_directory.hpp"

namespace test_support {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    throw std::runtime_error("cannot write " + path.native());
  }
}

// An XML property list whose top-level dictionary holds `entries` (raw XML key/value pairs).
inline std::string xml_plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

inline std::string string_entry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

// The entitlements file granting `groups`, in a bundle rooted at `bundle`.
inline void grant_app_groups(const std::filesystem::path& bundle,
                             const std::vector<std::string>& groups) {
  std::string array;
  for (const auto& group : groups) {
    array += "<string>" + group + "</string>";
  }
  write_file(
      bundle / "Contents/Resources/Entitlements.plist",
      xml_plist("<key>com.apple.security.application-groups</key><array>" + array + "</array>"));
}

// Copies the executable `source` to `destination` (parents created), keeping it executable.
inline void install_executable(const std::filesystem::path& source,
                               const std::filesystem::path& destination) {
  std::filesystem::create_directories(destination.parent_path());
  std::filesystem::copy_file(source, destination,
                             std::filesystem::copy_options::overwrite_existing);
}

inline std::filesystem::path this_executable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

}  // namespace test_support

#pragma once
// The running program's bundle, found by the platform's layout rule: an executable at
// <X>/Contents/MacOS/<name> belongs to the bundle <X>, whose information dictionary is
// <X>/Contents/Info.plist. An executable anywhere else has its own folder as bundle and an empty
// information dictionary.

#include <optional>
#include <string>
#include <string_view>

#include "platform/export.hpp"
#include "platform/foundation/bundle_dictionary.hpp"

namespace platform {

// A bundle's location and information, read once when the Bundle is made. Immutable; a Bundle is
// used by one thread at a time (see PlistValue), and copies are independent of the files.
class PLATFORM_EXPORT Bundle {
 public:
  // The bundle of the running executable (/proc/self/exe, symbolic links resolved). Read afresh on
  // every call, so changes to the files on disk are seen by the next call.
  static Bundle main_bundle();

  // The bundle an executable at `executable_path` would have; the path is taken as it is (no
  // links resolved). Lets tests lay out bundles without starting a program.
  static Bundle for_executable(std::string executable_path);

  const std::string& executable_path() const { return executable_path_; }
  // The bundle's directory (the platform's bundle URL, as a file-system path).
  const std::string& bundle_url() const { return bundle_url_; }
  // The information dictionary; empty when the executable is outside a bundle or its Info.plist
  // is missing, unreadable or malformed.
  const PlistValue& info_dictionary() const { return info_dictionary_; }
  // The information dictionary's value for `key`, or nothing.
  std::optional<PlistValue> object_for_info_dictionary_key(std::string_view key) const;

 private:
  Bundle(std::string executable_path, std::string bundle_url, PlistValue info_dictionary);

  std::string executable_path_;
  std::string bundle_url_;
  PlistValue info_dictionary_;
};

}  // namespace platform

#pragma once
// Application-group containers: directories that programs granted the same application group
// share. On the real platform the code signature grants the groups; this stand-in reads the grant
// from the bundle's entitlements file, <bundle>/Contents/Resources/Entitlements.plist, a
// dictionary whose key "com.apple.security.application-groups" holds an array of group names.
// The container of a granted group is $HOME/Library/Group Containers/<group>.

#include <optional>
#include <string>
#include <string_view>

#include "platform/export.hpp"
#include "platform/foundation/bundle.hpp"

namespace platform {

inline constexpr std::string_view kEntitlementsFile = "Contents/Resources/Entitlements.plist";
inline constexpr std::string_view kApplicationGroupsEntitlement =
    "com.apple.security.application-groups";

// The file manager's view of application groups for the programs of one bundle. Stateless apart
// from the bundle it was made for; reads the entitlements and HOME afresh on every call.
class PLATFORM_EXPORT FileManager {
 public:
  // The file manager of the running program: its grants are the main bundle's.
  static FileManager default_manager();
  // A file manager for a program of `bundle` (lets tests use bundles laid out on disk).
  explicit FileManager(Bundle bundle);

  // The container directory of `group` when the bundle is granted that group and HOME is set and
  // not empty; nothing otherwise. The directory is not created and need not exist.
  std::optional<std::string> container_url_for_security_application_group_identifier(
      std::string_view group) const;

 private:
  Bundle bundle_;
};

}  // namespace platform

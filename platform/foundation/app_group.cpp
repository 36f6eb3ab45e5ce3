/*
 * Turns a group name into a container path in two steps: the bundle's entitlements must list the
 * name, then the path is built under HOME. A missing file, key, match or HOME gives an empty
 * result, with no hint as to which it was.
 */
#include "platform/foundation/app_group.hpp"

#include <cstdlib>
#include <utility>

#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

bool is_granted(const Bundle& bundle, std::string_view group) {
  const auto entitlements = dictionary_with_contents_of_file(
      append_path_component(bundle.bundle_url(), kEntitlementsFile));
  if (!entitlements) {
    return false;
  }
  const auto groups = entitlements->get(kApplicationGroupsEntitlement);
  if (!groups) {
    return false;
  }
  for (const auto& granted : groups->items()) {
    if (granted.string() == group) {
      return true;
    }
  }
  return false;
}

}  // namespace

FileManager FileManager::default_manager() {
  return FileManager(Bundle::main_bundle());
}

FileManager::FileManager(Bundle bundle) : bundle_(std::move(bundle)) {}

std::optional<std::string> FileManager::container_url_for_security_application_group_identifier(
    std::string_view group) const {
  // The empty name is refused first, since an empty entry in the granted list would otherwise
  // match it.
  if (group.empty() || !is_granted(bundle_, group)) {
    return std::nullopt;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return std::nullopt;
  }
  return append_path_component(append_path_component(home, "Library/Group Containers"), group);
}

}  // namespace platform

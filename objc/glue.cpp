// The exported glue functions. They never fail: every missing or unusable value comes back as the
// empty string, which the core-side wrappers turn into "no value".
#include "objc/glue.h"

#include <string>
#include <string_view>

#include "objc/host_info.hpp"
#include "objc/objc_string.hpp"
#include "platform/foundation/app_group.hpp"

namespace {

ObjCString host_string(std::string_view key) {
  const auto value = desktop_objc::hostInfoDictionary().get(key);
  const auto text = value ? value->string() : std::nullopt;
  return desktop_objc::nsStringToObjCString(text ? *text : std::string());
}

}  // namespace

extern "C" ObjCString appGroupId(void) {
  return host_string(desktop_objc::kAppGroupIdentifierKey);
}

extern "C" ObjCString appBundleIdentifier(void) {
  return host_string(desktop_objc::kBundleIdentifierKey);
}

extern "C" ObjCString appGroupContainerPath(const char* identifier) {
  const std::string group = identifier == nullptr ? "" : identifier;
  const auto container = platform::FileManager::default_manager()
                             .container_url_for_security_application_group_identifier(group);
  return desktop_objc::nsStringToObjCString(container ? *container : std::string());
}

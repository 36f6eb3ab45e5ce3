// Prints what the host-bundle glue finds for the running executable, so that tests can copy this
// program into bundle trees and check a real process:
//   objc_glue_probe [GROUP]
// GROUP is the group whose container is looked up (default: the app-group identifier found).
// The last line counts the buffers the wrappers were handed and released.
#include <cstdio>
#include <optional>
#include <string>

#include "objc/desktop_objc.hpp"

extern "C" void print_glue_answer(const char* label, ObjCString answer);

namespace {

int handed_out = 0;
int released = 0;

ObjCString counted_app_group_id() {
  ++handed_out;
  return appGroupId();
}
ObjCString counted_app_bundle_identifier() {
  ++handed_out;
  return appBundleIdentifier();
}
ObjCString counted_app_group_container_path(const char* identifier) {
  ++handed_out;
  return appGroupContainerPath(identifier);
}
void counted_free(ObjCString* value) {
  ++released;
  freeObjCString(value);
}

std::string shown(const std::optional<std::string>& value) {
  return value ? *value : "(none)";
}

}  // namespace

int main(int argc, char** argv) {
  print_glue_answer("appGroupId", appGroupId());
  print_glue_answer("appBundleIdentifier", appBundleIdentifier());
  const desktop_objc::GlueFunctions glue{counted_app_group_id, counted_app_bundle_identifier,
                                         counted_app_group_container_path, counted_free};
  const auto group = desktop_objc::app_group_id(glue);
  const auto identifier = desktop_objc::bundle_identifier(glue);
  const std::optional<std::string> asked = argc > 1 ? std::optional<std::string>(argv[1]) : group;
  const auto container =
      asked ? desktop_objc::app_group_container_path(*asked, glue) : std::nullopt;
  std::printf("app_group_id=%s\nbundle_identifier=%s\napp_group_container_path=%s\n",
              shown(group).c_str(), shown(identifier).c_str(), shown(container).c_str());
  std::printf("handed_out=%d released=%d\n", handed_out, released);
  return 0;
}

#pragma once
// The core's view of the host-bundle glue: the app-group identifier, the bundle identifier and the
// app-group container, as optional strings. Each call reads the bundle information afresh; all
// functions are thread-safe and never throw.

#include <optional>
#include <string>
#include <string_view>

#include "objc/glue.h"

namespace desktop_objc {

// The glue functions the wrappers call. The defaults are the exported functions; tests pass their
// own to watch every buffer being released or to hand back text the real ones never produce.
struct GlueFunctions {
  ObjCString (*app_group_id)() = appGroupId;
  ObjCString (*app_bundle_identifier)() = appBundleIdentifier;
  ObjCString (*app_group_container_path)(const char* identifier) = appGroupContainerPath;
  void (*free_string)(ObjCString* value) = freeObjCString;
};

// Takes ownership of `value`: returns its text up to the first NUL byte when that is valid UTF-8,
// nothing otherwise, and releases the buffer with `free_string` exactly once in either case.
std::optional<std::string> take_objc_string(ObjCString value,
                                            void (*free_string)(ObjCString*) = freeObjCString);

// The app-group identifier of the host bundle, or nothing when it is missing, not a string,
// empty or not UTF-8.
std::optional<std::string> app_group_id(const GlueFunctions& glue = {});

// The host bundle's identifier, or nothing (same rules).
std::optional<std::string> bundle_identifier(const GlueFunctions& glue = {});

// The container directory of `identifier`, or nothing when the system has none, the answer is
// not UTF-8, or `identifier` holds a NUL byte (then the glue is not asked at all).
std::optional<std::string> app_group_container_path(std::string_view identifier,
                                                    const GlueFunctions& glue = {});

}  // namespace desktop_objc

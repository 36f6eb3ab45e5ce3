#include "objc/desktop_objc.hpp"

#include <cstring>

#include "platform/utf8.hpp"

namespace desktop_objc {
namespace {

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> take_objc_string(ObjCString value, void (*free_string)(ObjCString*)) {
  std::optional<std::string> text;
  if (value.data != nullptr) {
    // The text ends at the first NUL; `size` is not trusted for this.
    const std::string_view bytes(value.data, std::strlen(value.data));
    if (platform::is_valid_utf8(bytes)) {
      text.emplace(bytes);
    }
  }
  free_string(&value);
  return text;
}

std::optional<std::string> app_group_id(const GlueFunctions& glue) {
  return non_empty(take_objc_string(glue.app_group_id(), glue.free_string));
}

std::optional<std::string> bundle_identifier(const GlueFunctions& glue) {
  return non_empty(take_objc_string(glue.app_bundle_identifier(), glue.free_string));
}

std::optional<std::string> app_group_container_path(std::string_view identifier,
                                                    const GlueFunctions& glue) {
  if (identifier.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // std::string keeps the NUL-terminated copy alive across the call and releases it afterwards.
  const std::string terminated(identifier);
  return non_empty(
      take_objc_string(glue.app_group_container_path(terminated.c_str()), glue.free_string));
}

}  // namespace desktop_objc

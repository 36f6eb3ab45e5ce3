#include "objc/objc_string.hpp"

#include <cstdlib>
#include <cstring>

namespace desktop_objc {

ObjCString nsStringToObjCString(std::string_view text) {
  const std::size_t size = text.size() + 1;
  auto* data = static_cast<char*>(std::malloc(size));
  if (data == nullptr) {
    std::abort();  // the callers have no way to report it, and "" would read as "no value"
  }
  std::memcpy(data, text.data(), text.size());
  data[text.size()] = '\0';
  return ObjCString{data, size};
}

}  // namespace desktop_objc

extern "C" void freeObjCString(ObjCString* value) {
  if (value == nullptr) {
    return;
  }
  std::free(value->data);
  *value = ObjCString{nullptr, 0};
}

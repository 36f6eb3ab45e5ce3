#pragma once
// Copies text into the ObjCString buffers that the exported glue functions hand out.

#include <string_view>

#include "objc/glue.h"

namespace desktop_objc {

// A new malloc'd buffer holding `text` and a NUL byte, with size = text.size() + 1. The caller
// owns it and releases it with freeObjCString. Aborts if the allocator cannot supply the buffer.
ObjCString nsStringToObjCString(std::string_view text);

}  // namespace desktop_objc

#pragma once
// UTF-8 validation for text that comes back from the glue functions.

#include <string_view>

namespace desktop_objc {

// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates (U+D800..U+DFFF) and nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace desktop_objc

#pragma once
// UTF-8 checks for frame payloads. The client hands ill-formed text on with replacement
// characters; the server rejects it. Both follow the well-formed byte ranges of the Unicode
// standard (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <optional>
#include <string>
#include <string_view>

namespace desktop_core::ipc {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by one U+FFFD (EF BF BD), the
// replacement practice that the Unicode standard recommends. Well-formed input comes back as is.
std::string to_text_replacing_invalid(std::string_view bytes);

// Why `bytes` is not UTF-8, as a display text naming the offending offset; nullopt when it is.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace desktop_core::ipc

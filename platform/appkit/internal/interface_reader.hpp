#pragma once
// The reader of interface files' contents, apart from the file system so that it can be fuzzed.

#include <string_view>

#include "platform/appkit/interface_file.hpp"
#include "platform/export.hpp"

namespace platform::internal {

// Views nest at most this deep; deeper files are malformed (and cannot exhaust the stack).
inline constexpr int kMaxViewDepth = 64;

// The interface encoded in `bytes` (an XML or binary property list, in the form described in
// interface_file.hpp). `file` names the file in every error. Throws InterfaceFileError.
PLATFORM_EXPORT LoadedInterface readInterface(std::string_view bytes, std::string_view file);

// The AppKit class name of `view`: "NSTextField", "NSImageView" or "NSView".
PLATFORM_EXPORT std::string_view viewClassName(const View& view);

}  // namespace platform::internal

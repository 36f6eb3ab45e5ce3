#pragma once
// Interface files ("nibs"): a view tree with named outlets, read from a bundle's resources.
//
// On Linux an interface file is <bundle>/Contents/Resources/<name>.nib, a property list (XML or
// binary, read with libplist) whose top-level dictionary is the root view:
//
//   class       "NSView", "NSTextField" or "NSImageView"      (required)
//   outlet      the name of the outlet the view is connected to (optional)
//   hidden      boolean (optional)
//   stringValue text, NSTextField only (optional)
//   image       image name, NSImageView only (optional)
//   subviews    array of views of the same form (optional)

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/view.hpp"
#include "platform/export.hpp"
#include "platform/foundation/bundle.hpp"

namespace platform {

// A missing or malformed interface file, or an outlet its owner lacks. what() names the file.
class PLATFORM_EXPORT InterfaceFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedInterface {
  using Outlets = std::vector<std::pair<std::string, std::shared_ptr<View>>>;

  std::shared_ptr<View> root;
  // Outlet name and view, in the file's order (depth first, a view before its subviews). Each
  // name occurs once.
  Outlets outlets;
};

// The path of the interface file `name` in `bundle`.
PLATFORM_EXPORT std::string interfaceFilePath(const Bundle& bundle, std::string_view name);

// Reads the interface file `name` of `bundle`. Throws InterfaceFileError when the file is missing,
// empty or unreadable, is not a property-list dictionary or one the readers refuse (see
// read_plist_dictionary: too large once expanded, too deeply nested), holds a key or class not
// listed above, a value of the wrong type, views nested deeper than 64 levels, or the same outlet
// twice. Every failure is an InterfaceFileError: what() is `interface file "<path>" <fault>` or
// `interface file "<path>": <fault>`.
PLATFORM_EXPORT LoadedInterface loadInterfaceFile(const Bundle& bundle, std::string_view name);

}  // namespace platform

#pragma once
// The information dictionary the glue reads the app-group identifier and bundle identifier from.

#include <string_view>

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/bundle_dictionary.hpp"

namespace desktop_objc {

inline constexpr std::string_view kAppGroupIdentifierKey = "QuorvalinAppGroupIdentifier";
inline constexpr std::string_view kBundleIdentifierKey = "CFBundleIdentifier";

// The main bundle's information dictionary when it carries "QuorvalinAppGroupIdentifier";
// otherwise that of the nearest enclosing ".app" directory of the (link-resolved) executable,
// and the main bundle's again when there is none or its Info.plist cannot be read.
platform::PlistValue hostInfoDictionary();
// The same for a given main bundle.
platform::PlistValue hostInfoDictionary(const platform::Bundle& main_bundle);

}  // namespace desktop_objc

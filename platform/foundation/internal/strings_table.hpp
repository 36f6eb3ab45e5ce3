#pragma once
// The reader of compiled strings tables (<language>.lproj/<table>.strings), shared by the
// localized-string lookup and its fuzz target.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.hpp"
#include "platform/foundation/bundle_dictionary.hpp"

namespace platform::internal {

using StringsTable = std::map<std::string, std::string, std::less<>>;

// The key-to-text entries of a strings table held in `dictionary`. Entries whose value is not a
// string are left out, as the platform ignores them.
PLATFORM_EXPORT StringsTable stringsTableFromDictionary(const PlistValue& dictionary);

// The strings table encoded in `bytes` (XML or binary property list), or nothing when the bytes
// are not a property-list dictionary.
PLATFORM_EXPORT std::optional<StringsTable> stringsTableFromData(std::string_view bytes);

// The strings table in the file at `path`; a missing, unreadable or malformed file reads as
// nothing.
PLATFORM_EXPORT std::optional<StringsTable> stringsTableFromFile(const std::string& path);

}  // namespace platform::internal

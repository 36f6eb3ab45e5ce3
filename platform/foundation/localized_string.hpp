#pragma once
// Localized strings, looked up as NSBundle does: the table
// <bundle>/Contents/Resources/<language>.lproj/<table>.strings is a property-list dictionary (XML
// or binary) of key to text. The language is the first of the user's preferred languages that the
// bundle has a localization for, or else the bundle's development region
// (CFBundleDevelopmentRegion, default "en").

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.hpp"
#include "platform/foundation/bundle.hpp"

namespace platform {

// The user's preferred languages, most preferred first, without repeats, from the locale
// environment: LANGUAGE (a colon-separated list), then the messages locale (the first set of
// LC_ALL, LC_MESSAGES, LANG, as the C library ranks them). "de_CH.UTF-8" gives "de-CH"; "C" and
// "POSIX" give nothing. Read afresh on every call.
PLATFORM_EXPORT std::vector<std::string> preferredLanguages();

// The localizations the bundle has: the names of its Contents/Resources/*.lproj folders, sorted.
PLATFORM_EXPORT std::vector<std::string> bundleLocalizations(const Bundle& bundle);

// The language chosen for `bundle` among `preferred` (a "de-CH" preference also takes "de"), else
// its development region. Names match case-insensitively with '_' and '-' alike; the result is
// the bundle's own folder name when it has one.
PLATFORM_EXPORT std::string preferredLocalization(const Bundle& bundle,
                                                  const std::vector<std::string>& preferred);

// localizedStringForKey:value:table:. The table "" means "Localizable". The key is looked up in
// the preferred localization's table, then in the development region's. A key that is not found
// gives `value`, or the key itself when `value` is empty. A missing or malformed table counts as
// holding no keys. Reads the table files on every call; thread-safe.
PLATFORM_EXPORT std::string localizedString(const Bundle& bundle, std::string_view key,
                                            std::string_view value, std::string_view table);

// NSLocalizedString(key, tableName:, value:, comment:) from the main bundle. The comment is for
// translators only.
PLATFORM_EXPORT std::string NSLocalizedString(std::string_view key, std::string_view table,
                                              std::string_view value, std::string_view comment);

}  // namespace platform

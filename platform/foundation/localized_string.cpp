/*
 * Finds a text by trying at most two tables, the chosen language's and the development region's,
 * before falling back on the caller's value or key. NSLocalizedString runs the same lookup on the
 * main bundle. No result is kept between calls, so the language is chosen anew each time.
 */
#include "platform/foundation/localized_string.hpp"

#include "platform/foundation/internal/strings_table.hpp"
#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

// An unreadable table and a table without the key both come back as nothing, so the caller goes on
// to the next localization either way.
std::optional<std::string> lookUp(const Bundle& bundle, const std::string& localization,
                                  std::string_view table, std::string_view key) {
  const auto path =
      append_path_component(bundle.bundle_url(), "Contents/Resources/" + localization + ".lproj/" +
                                                     std::string(table) + ".strings");
  const auto entries = internal::StringsTable::fromFile(path);
  return entries ? entries->text(key) : std::nullopt;
}

}  // namespace

std::string localizedString(const Bundle& bundle, std::string_view key, std::string_view value,
                            std::string_view table) {
  const std::string_view table_name = table.empty() ? "Localizable" : table;
  const auto chosen = preferredLocalization(bundle, preferredLanguages());
  // A key missing from a partial translation still finds its development-region text.
  const auto development = preferredLocalization(bundle, {});
  for (const auto& localization : {chosen, development}) {
    if (auto text = lookUp(bundle, localization, table_name, key)) {
      return std::move(*text);
    }
    // With equal names a second pass would only read the same file again.
    if (chosen == development) {
      break;
    }
  }
  return std::string(value.empty() ? key : value);
}

std::string NSLocalizedString(std::string_view key, std::string_view table, std::string_view value,
                              std::string_view /*comment*/) {
  return localizedString(Bundle::main_bundle(), key, value, table);
}

}  // namespace platform

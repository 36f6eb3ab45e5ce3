// The user's preferred languages and the choice among a bundle's localizations.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/foundation/localized_string.hpp"
#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

constexpr std::string_view kLprojSuffix = ".lproj";

// "de_CH.UTF-8@euro" -> "de-CH"; the C locale names no language.
std::string languageOfLocale(std::string_view locale) {
  // Cuts at whichever of the two marks comes first; with neither, the search gives npos and the
  // whole text is kept.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") {
    return "";
  }
  std::string language(locale);
  std::replace(language.begin(), language.end(), '_', '-');
  return language;
}

// Repeats are looked for in the converted form, so "de_CH.UTF-8" followed by "de-CH" adds one
// entry.
void addLanguage(std::vector<std::string>& languages, std::string_view locale) {
  auto language = languageOfLocale(locale);
  if (!language.empty() &&
      std::find(languages.begin(), languages.end(), language) == languages.end()) {
    languages.push_back(std::move(language));
  }
}

// An unset variable and an empty one both read as empty. The view points into the environment
// itself, so it must not be kept across a change to that variable.
std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// Localization names compare as language tags do: case-insensitive, '_' and '-' alike.
bool sameLanguage(std::string_view a, std::string_view b) {
  // Folds ASCII letters by hand, so the outcome does not depend on the C locale as it would with
  // std::tolower.
  auto fold = [](char c) {
    return c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  // Given both ends, std::equal also demands equal lengths, so "de" does not match "de-CH".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return fold(x) == fold(y); });
}

std::optional<std::string> findLocalization(const std::vector<std::string>& localizations,
                                            std::string_view language) {
  for (const auto& localization : localizations) {
    if (sameLanguage(localization, language)) {
      // Returns the folder's own spelling, because the name becomes part of a path and the file
      // system may tell upper from lower case.
      return localization;
    }
  }
  return std::nullopt;
}

// A missing key, a value that is not a string and an empty string all lead to "en".
std::string developmentRegion(const Bundle& bundle) {
  const auto region = bundle.object_for_info_dictionary_key("CFBundleDevelopmentRegion");
  auto text = region ? region->string() : std::nullopt;
  return text && !text->empty() ? *text : "en";
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  std::string_view list = environmentValue("LANGUAGE");
  while (!list.empty()) {
    // For "de:en" the first pass takes "de" and leaves "en"; the second finds no colon, takes the
    // rest and empties the list. The empty item in "de::en" is dropped by addLanguage.
    const auto colon = list.find(':');
    addLanguage(languages, list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  // As for the C library, LC_ALL overrides LC_MESSAGES, which overrides LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first variable that is set ends the search even if it names no language: with LC_ALL=C
    // and LANG=de_DE, nothing is added.
    if (const auto locale = environmentValue(name); !locale.empty()) {
      addLanguage(languages, locale);
      break;
    }
  }
  return languages;
}

std::vector<std::string> bundleLocalizations(const Bundle& bundle) {
  std::vector<std::string> localizations;
  std::error_code error;
  const std::filesystem::path resources =
      append_path_component(bundle.bundle_url(), "Contents/Resources");
  // A missing folder sets error at once and gives an empty list; a failure midway ends the loop
  // and keeps the names found so far.
  for (std::filesystem::directory_iterator it(resources, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().native();
    // Kept apart from error, so an entry whose type can't be read is skipped without ending the
    // loop.
    std::error_code kind_error;
    if (name.size() > kLprojSuffix.size() && name.ends_with(kLprojSuffix) &&
        it->is_directory(kind_error)) {
      localizations.push_back(name.substr(0, name.size() - kLprojSuffix.size()));
    }
  }
  // Directory order is unspecified. Sorting makes findLocalization settle on the same folder each
  // time when two names differ only in case.
  std::sort(localizations.begin(), localizations.end());
  return localizations;
}

// Each preference is shortened down to its first part before the next is tried: for "de-CH" then
// "fr", with folders de and fr, the result is "de".
std::string preferredLocalization(const Bundle& bundle, const std::vector<std::string>& preferred) {
  const auto localizations = bundleLocalizations(bundle);
  for (const auto& language : preferred) {
    // "zh-Hant-TW", then "zh-Hant", then "zh".
    for (std::string_view candidate = language; !candidate.empty();) {
      if (auto found = findLocalization(localizations, candidate)) {
        return *found;
      }
      const auto dash = candidate.find_last_of("-_");
      candidate = dash == std::string_view::npos ? std::string_view() : candidate.substr(0, dash);
    }
  }
  const auto region = developmentRegion(bundle);
  // Without a matching folder the region's name is returned as it stands, so the result may name a
  // localization the bundle lacks.
  return findLocalization(localizations, region).value_or(region);
}

}  // namespace platform

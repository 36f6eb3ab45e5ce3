/*
 * Checks the way from locale variables to a translated string: the variables give an ordered list
 * of languages, the list picks one of the bundle's lproj folders, and the key is looked up in that
 * folder's table with several fallbacks. The tests take these steps one by one, then run a real
 * program from inside a bundle tree. Locale variables are process-wide, so tests set them through
 * scoped objects that put the old values back. The LocalizedBundle fixture supplies a fresh tree
 * of tables in different formats for each test.
 */
#include "platform/foundation/localized_string.hpp"

#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/foundation/tests/binary_plist.hpp"
#include "testing/bundle_tree.hpp"
#include "testing/environment.hpp"
#include "testing/program.hpp"

namespace platform {
namespace {

using test_support::ScopedEnvironment;
using test_support::TemporaryDirectory;
using test_support::write_file;
using test_support::xml_plist;

// An empty optional means the variable is unset, which differs from a variable set to an empty
// string. The defaults let a case name just the variables it is about.
struct Locale {
  std::optional<std::string> language = std::nullopt;  // LANGUAGE
  std::optional<std::string> all = std::nullopt;       // LC_ALL
  std::optional<std::string> messages = std::nullopt;  // LC_MESSAGES
  std::optional<std::string> lang = std::nullopt;      // LANG

  // Labels a failing case: unset variables show as -, set ones in quotes, so an empty value stays
  // visible as ''.
  std::string shown() const {
    std::string text;
    for (const auto* value : {&language, &all, &messages, &lang}) {
      text += (*value ? "'" + **value + "'" : "-") + " ";
    }
    return text;
  }
};

// Sets the four locale variables for the life of the object (nothing: unset).
class ScopedLocale {
 public:
  // Variables without a value are removed instead of left alone, so the settings of the machine
  // running the tests cannot change a result.
  explicit ScopedLocale(const Locale& locale)
      : language_("LANGUAGE", locale.language),
        all_("LC_ALL", locale.all),
        messages_("LC_MESSAGES", locale.messages),
        lang_("LANG", locale.lang) {}

 private:
  ScopedEnvironment language_;
  ScopedEnvironment all_;
  ScopedEnvironment messages_;
  ScopedEnvironment lang_;
};

// A strings table in the compiled (binary property list) form Xcode ships.
std::string binaryStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
  plist_t root = plist_new_dict();
  // plist_dict_set_item hands the new string over to the dictionary, so the items are not freed
  // one by one.
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str()));
  }
  plist_dict_set_item(root, "count", plist_new_uint(3));  // not a string: ignored
  return platform::plist_testing::binary_plist(root);
}

std::string xmlStrings(const std::string& key, const std::string& value) {
  return xml_plist(test_support::string_entry(key, value));
}

// LANGUAGE entries come first, then the messages locale. Codeset and modifier are cut and the
// underscore becomes a hyphen: de_CH.UTF-8 gives de-CH and es_ES@euro gives es-ES. C and POSIX
// name no language, and LC_ALL set to C also keeps LANG from counting.
TEST(PreferredLanguages, FollowLanguageThenTheMessagesLocale) {
  struct Case {
    Locale environment;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{}, {}},
      {{.lang = "de_CH.UTF-8"}, {"de-CH"}},
      {{.lang = "C"}, {}},
      {{.lang = "POSIX"}, {}},
      {{.lang = "C.UTF-8"}, {}},
      {{.language = "fr_CA:fr:en", .lang = "de_DE.UTF-8"}, {"fr-CA", "fr", "en", "de-DE"}},
      // LC_ALL overrides LC_MESSAGES, which overrides LANG; an empty one does not count.
      {{.all = "it_IT.UTF-8", .messages = "es_ES", .lang = "de_DE"}, {"it-IT"}},
      {{.all = "", .messages = "es_ES@euro", .lang = "de_DE"}, {"es-ES"}},
      {{.all = "C", .lang = "de_DE"}, {}},
      // Empty entries and repeats are dropped.
      {{.language = "de::de:", .lang = "de.UTF-8"}, {"de"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.shown());
    const ScopedLocale locale(c.environment);
    EXPECT_EQ(preferredLanguages(), c.languages);
  }
}

// The tables differ on purpose: English is a binary property list, German is XML, and French is
// quoted text that the property list readers do not take. Only English has onlyEnglish, and it is
// the development region, so it shows when a lookup falls back.
class LocalizedBundle : public ::testing::Test {
 protected:
  LocalizedBundle() {
    write_file(dir_ / "App.app/Contents/Info.plist",
               xml_plist(test_support::string_entry("CFBundleDevelopmentRegion", "en")));
    write_file(resources("en.lproj/Localizable.strings"),
               binaryStrings({{"greeting", "Hello"}, {"onlyEnglish", "English only"}}));
    write_file(resources("de.lproj/Localizable.strings"), xmlStrings("greeting", "Hallo"));
    write_file(resources("de.lproj/Other.strings"), xmlStrings("greeting", "Servus"));
    write_file(resources("fr.lproj/Localizable.strings"), "\"greeting\" = \"Bonjour\"");
    write_file(resources("pt_BR.lproj/Localizable.strings"), xmlStrings("greeting", "Ol\u00e1"));
    write_file(resources("zh-Hant.lproj/Localizable.strings"), xmlStrings("greeting", "x"));
    // Has the right suffix but is not a folder, so it must not be listed as a localization.
    write_file(resources("Notes.lproj"), "a file, not a localization");
  }

  std::filesystem::path resources(const std::string& relative) const {
    return dir_ / "App.app/Contents/Resources" / relative;
  }
  // Makes a new Bundle at each call, so a test that rewrites Info.plist gets the new contents by
  // calling this again afterwards.
  Bundle bundle() const {
    return Bundle::for_executable((dir_ / "App.app/Contents/MacOS/App").native());
  }

  TemporaryDirectory dir_;
};

TEST_F(LocalizedBundle, ListsItsLprojFolders) {
  // The names come back sorted and with the folders' own spelling, so pt_BR keeps its underscore.
  EXPECT_EQ(bundleLocalizations(bundle()),
            (std::vector<std::string>{"de", "en", "fr", "pt_BR", "zh-Hant"}));
  EXPECT_TRUE(bundleLocalizations(Bundle::for_executable((dir_ / "tool").native())).empty());
}

TEST_F(LocalizedBundle, PicksTheFirstPreferredLanguageItHasElseTheDevelopmentRegion) {
  // Replaces the fixture's region en by de, so a fallback to the region cannot be mistaken for the
  // built-in default en.
  write_file(dir_ / "App.app/Contents/Info.plist",
             xml_plist(test_support::string_entry("CFBundleDevelopmentRegion", "de")));
  struct Case {
    std::vector<std::string> preferred;
    std::string chosen;
  };
  // Each preferred language is tried in full and then shortened before the next one is considered:
  // with it, en-GB, fr the answer is en, because en-GB shortens to en before fr has its turn.
  // Letter case does not matter, so ZH-hant-TW loses TW and matches zh-Hant.
  const Case cases[] = {
      {{}, "de"},
      {{"fr"}, "fr"},
      {{"ja", "fr-CA"}, "fr"},  // the region falls away
      {{"it", "en-GB", "fr"}, "en"},
      {{"pt-BR"}, "pt_BR"},  // the folder's own spelling
      {{"ZH-hant-TW"}, "zh-Hant"},
      {{"ja", "ko"}, "de"},
      {{"pt"}, "de"},  // a bare language does not take a regional localization
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(preferredLocalization(bundle(), c.preferred), c.chosen);
  }
  // Without a development region the platform's default is English.
  write_file(dir_ / "App.app/Contents/Info.plist", xml_plist(""));
  EXPECT_EQ(preferredLocalization(bundle(), {"ja"}), "en");
}

// In German, onlyEnglish is missing from the chosen table and is found in the English one. With
// missing, both tables fail, so the caller's value is returned, or the key itself if that value is
// empty. An empty table name means Localizable.
TEST_F(LocalizedBundle, LooksUpTheChosenTableThenTheDevelopmentRegionThenTheValueThenTheKey) {
  struct Case {
    std::string lang;
    std::string key;
    std::string value;
    std::string table;
    std::string expected;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "greeting", "", "", "Hallo"},
      {"de_DE.UTF-8", "greeting", "", "Localizable", "Hallo"},
      {"de_DE.UTF-8", "greeting", "", "Other", "Servus"},
      {"de_DE.UTF-8", "onlyEnglish", "", "", "English only"},
      {"en_US.UTF-8", "greeting", "", "", "Hello"},
      {"ja_JP.UTF-8", "greeting", "", "", "Hello"},
      // A table that is not a property list holds no keys.
      {"fr_FR.UTF-8", "greeting", "", "", "Hello"},
      {"de_DE.UTF-8", "missing", "Fallback", "", "Fallback"},
      {"de_DE.UTF-8", "missing", "", "", "missing"},
      {"en_US.UTF-8", "count", "", "", "count"},
      {"de_DE.UTF-8", "greeting", "", "Absent", "greeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang + " " + c.key + " " + c.table);
    const ScopedLocale locale({.lang = c.lang});
    EXPECT_EQ(localizedString(bundle(), c.key, c.value, c.table), c.expected);
  }
}

// A table the readers refuse (exponential once its shared references are copied, or nested past
// what the reader's stack holds) is skipped like one that is not a property list.
TEST_F(LocalizedBundle, SkipsTablesTooLargeOnceExpandedOrTooDeep) {
  const ScopedLocale locale({.lang = "de_DE.UTF-8"});
  // The German table is replaced by each refused form in turn; Hello shows that the lookup went on
  // to the English table instead of failing.
  for (const auto& table : {plist_testing::doubling_binary_plist(64),
                            plist_testing::nested_xml_plist(200'000, false)}) {
    write_file(resources("de.lproj/Localizable.strings"), table);
    EXPECT_EQ(localizedString(bundle(), "greeting", "", ""), "Hello");
  }
}

TEST_F(LocalizedBundle, NSLocalizedStringReadsTheMainBundleOfTheRunningProgram) {
  const auto probe = dir_ / "App.app/Contents/MacOS/App";
  test_support::install_executable(QV_STRINGS_PROBE, probe);
  // The other three variables are removed from the child's environment, since each of them would
  // take precedence over LANG.
  const auto german = test_support::run_program(probe, {"greeting", "onlyEnglish", "missing"},
                                                {{"LANGUAGE", std::nullopt},
                                                 {"LC_ALL", std::nullopt},
                                                 {"LC_MESSAGES", std::nullopt},
                                                 {"LANG", "de_DE.UTF-8"}});
  EXPECT_EQ(german.exit_status, 0);
  EXPECT_EQ(german.output, "Hallo\nEnglish only\nmissing\n");
  // Japanese has no folder here and C names no language, so the development region decides.
  // LC_MESSAGES may stay as inherited because LC_ALL overrides it.
  const auto fallback = test_support::run_program(
      probe, {"greeting"}, {{"LANGUAGE", "ja"}, {"LC_ALL", "C"}, {"LANG", std::nullopt}});
  EXPECT_EQ(fallback.output, "Hello\n");
}

}  // namespace
}  // namespace platform

/*
 * Checks how an executable's path leads to its bundle, and how the bundle's entitlements and HOME
 * lead to an app group container. Most tests lay out property lists in a temporary directory and
 * hand Bundle::for_executable a path, so no program has to run. The MainBundle tests copy a probe
 * program into such a tree, start it as a child process and compare the lines it prints, which
 * covers the step from a running process to its path. Each test builds its own tree, so none
 * depends on files left by another.
 */
#include "platform/foundation/bundle.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/app_group.hpp"
#include "testing/bundle_tree.hpp"
#include "testing/environment.hpp"
#include "testing/program.hpp"

namespace platform {
namespace {

using test_support::TemporaryDirectory;
using test_support::write_file;

// A nullopt can mean a missing key or a value for which string() yields nothing; the two are not
// told apart.
std::optional<std::string> identifier_of(const Bundle& bundle) {
  const auto value = bundle.object_for_info_dictionary_key("CFBundleIdentifier");
  return value ? value->string() : std::nullopt;
}

void write_info(const std::filesystem::path& bundle, const std::string& identifier) {
  write_file(bundle / "Contents/Info.plist",
             test_support::xml_plist(test_support::string_entry("CFBundleIdentifier", identifier)));
}

// The executables named here are not created, so the lookup must work for paths that do not exist.
// The nearest Contents/MacOS decides: for Host.app/Contents/PlugIns/Ext.appex/Contents/MacOS/Ext
// the bundle is Ext.appex, not the Host.app around it.
TEST(Bundle, FindsTheBundleByTheContentsMacOsLayout) {
  TemporaryDirectory dir;
  const auto root = dir.path().native();
  write_info(dir / "Host.app", "com.example.host");
  write_info(dir / "Host.app/Contents/PlugIns/Ext.appex", "com.example.ext");
  // Gives the Odd.app cases an Info.plist they could wrongly find: their executables lie in
  // Contents/Bin and Contents/MacOSX, so its identifier must not show up.
  write_info(dir / "Odd.app", "com.example.odd");
  struct Case {
    std::string executable;
    std::string bundle;
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {root + "/Host.app/Contents/MacOS/Host", root + "/Host.app", "com.example.host"},
      {root + "/Host.app/Contents/PlugIns/Ext.appex/Contents/MacOS/Ext",
       root + "/Host.app/Contents/PlugIns/Ext.appex", "com.example.ext"},
      // A bundle without Info.plist has an empty dictionary.
      {root + "/Bare.app/Contents/MacOS/Bare", root + "/Bare.app", std::nullopt},
      // Outside the layout the executable's folder is the bundle, even beside an Info.plist.
      {root + "/Odd.app/Contents/Bin/Odd", root + "/Odd.app/Contents/Bin", std::nullopt},
      {root + "/Odd.app/Contents/MacOSX/Odd", root + "/Odd.app/Contents/MacOSX", std::nullopt},
      {root + "/tool", root, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto bundle = Bundle::for_executable(c.executable);
    EXPECT_EQ(bundle.executable_path(), c.executable);
    EXPECT_EQ(bundle.bundle_url(), c.bundle);
    EXPECT_EQ(identifier_of(bundle), c.identifier);
  }
}

TEST(FileManager, GivesAContainerOnlyForGrantedGroups) {
  TemporaryDirectory dir;
  const auto app = dir / "Host.app";
  test_support::grant_app_groups(app, {"TEAM.com.example", "other"});
  write_file(dir / "Plain.app/Contents/Resources/Entitlements.plist",
             test_support::xml_plist(test_support::string_entry(
                 "com.apple.security.application-groups", "TEAM.com.example")));
  // The container path is built from HOME, so it is pointed at the temporary directory to make the
  // expected path predictable.
  test_support::ScopedEnvironment home("HOME", dir.path().native());
  const FileManager granted(Bundle::for_executable((app / "Contents/MacOS/Host").native()));
  // Its entitlement holds the very group asked for, but as a plain string instead of an array, and
  // that grants nothing.
  const FileManager not_an_array(
      Bundle::for_executable((dir / "Plain.app/Contents/MacOS/Plain").native()));
  const FileManager no_entitlements(Bundle::for_executable((dir / "tool").native()));

  EXPECT_EQ(granted.container_url_for_security_application_group_identifier("TEAM.com.example"),
            dir.path().native() + "/Library/Group Containers/TEAM.com.example");
  EXPECT_EQ(granted.container_url_for_security_application_group_identifier("TEAM.com.other"),
            std::nullopt);
  // The empty name is not among the granted groups, so it must not yield the bare Group Containers
  // folder.
  EXPECT_EQ(granted.container_url_for_security_application_group_identifier(""), std::nullopt);
  EXPECT_EQ(
      not_an_array.container_url_for_security_application_group_identifier("TEAM.com.example"),
      std::nullopt);
  EXPECT_EQ(
      no_entitlements.container_url_for_security_application_group_identifier("TEAM.com.example"),
      std::nullopt);
}

TEST(FileManager, GivesNoContainerWithoutHome) {
  TemporaryDirectory dir;
  test_support::grant_app_groups(dir / "Host.app", {"g"});
  // Built before HOME is changed and used in both rounds, so the lookup has to go by HOME as it is
  // at the call.
  const FileManager manager(
      Bundle::for_executable((dir / "Host.app/Contents/MacOS/Host").native()));
  // An empty HOME counts like an unset one; otherwise the result would be a path starting at
  // /Library.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    test_support::ScopedEnvironment home("HOME", value);
    EXPECT_EQ(manager.container_url_for_security_application_group_identifier("g"), std::nullopt);
  }
}

// The real road: a program copied into a bundle tree finds its bundle through /proc/self/exe,
// also when started through a symbolic link from outside the tree.
TEST(MainBundle, RealExecutableInABundleTreeFindsItsBundle) {
  TemporaryDirectory dir;
  // The child learns its path from /proc/self/exe, where links are already resolved, so the
  // expected text needs the canonical form of the temporary directory too.
  const auto root = std::filesystem::canonical(dir.path()).native();
  const auto app = dir / "Host.app";
  const auto executable = app / "Contents/MacOS/Host";
  test_support::install_executable(QV_BUNDLE_PROBE, executable);
  // The two escaped bytes are one non-ASCII letter in UTF-8; they must come through the property
  // list and the child's output unchanged.
  write_info(app, "com.example.h\xC3\xB6st");
  test_support::grant_app_groups(app, {"TEAM.com.example"});
  std::filesystem::create_symlink(executable, dir / "launcher");
  const std::string expected = "executable=" + root + "/Host.app/Contents/MacOS/Host\n" +
                               "bundle=" + root + "/Host.app\n" +
                               "CFBundleIdentifier=com.example.h\xC3\xB6st\n" +
                               "container=/home/u/Library/Group Containers/TEAM.com.example\n";
  // Both starts must print the same text: the link's own folder holds no bundle, so using the
  // launcher's path would give a different bundle line.
  for (const auto& started : {executable, dir / "launcher"}) {
    SCOPED_TRACE(started);
    const auto result =
        test_support::run_program(started, {"TEAM.com.example"}, {{"HOME", "/home/u"}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, expected);
  }
}

TEST(MainBundle, RealExecutableOutsideABundleHasItsFolderAndNoInformation) {
  TemporaryDirectory dir;
  const auto root = std::filesystem::canonical(dir.path()).native();
  test_support::install_executable(QV_BUNDLE_PROBE, dir / "bin/probe");
  // This Info.plist lies one folder above bin, outside the expected bundle, so its identifier must
  // not be picked up.
  write_file(dir / "Info.plist", test_support::xml_plist(test_support::string_entry(
                                     "CFBundleIdentifier", "com.example.no")));
  const auto result = test_support::run_program(dir / "bin/probe", {"g"}, {{"HOME", "/home/u"}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "executable=" + root + "/bin/probe\nbundle=" + root +
                               "/bin\nCFBundleIdentifier=(none)\ncontainer=(none)\n");
}

}  // namespace
}  // namespace platform

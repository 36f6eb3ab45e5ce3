// The exported glue functions and the wrappers as a real process sees them: the probe program is
// copied into bundle trees laid out on disk and run there.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/bundle_tree.hpp"
#include "testing/program.hpp"

namespace desktop_objc {
namespace {

using test_support::string_entry;
using test_support::TemporaryDirectory;
using test_support::write_file;
using test_support::xml_plist;

const std::string kGroup = "TEAM.com.quorvalin.desktop";
const std::string kHostId = "com.quorvalin.desktop";
const std::string kExtId = "com.quorvalin.desktop.autofill-extension";
const std::string kNonAsciiGroup =
    "TEAM.gr\xC3\xBC\xC3\x9F"
    "e.\xE6\x9D\xB1\xE4\xBA\xAC";

enum class HostInfo { Present, Missing, Unreadable };

struct GlueCase {
  const char* name;
  bool inside_host_app;           // Ext.appex inside Host.app, or standing alone
  std::string extension_entries;  // extra entries of the extension's Info.plist
  std::string host_entries;       // extra entries of the host's Info.plist
  HostInfo host_info;
  std::string app_group_id;       // what appGroupId hands out ("" for none)
  std::string bundle_identifier;  // what appBundleIdentifier hands out
  bool has_container;             // whether the group found has a container
};

std::string key_entry(const std::string& value) {
  return string_entry("QuorvalinAppGroupIdentifier", value);
}

std::string expected_output(const GlueCase& c, const std::string& home) {
  auto line = [](const std::string& name, const std::string& value) {
    return name + "=" + value + " size=" + std::to_string(value.size() + 1) + "\n";
  };
  auto shown = [](const std::string& value) { return value.empty() ? "(none)" : value; };
  const std::string container =
      c.has_container ? home + "/Library/Group Containers/" + c.app_group_id : "";
  const int handed_out = c.app_group_id.empty() ? 2 : 3;
  return line("appGroupId", c.app_group_id) + line("appBundleIdentifier", c.bundle_identifier) +
         "app_group_id=" + shown(c.app_group_id) +
         "\nbundle_identifier=" + shown(c.bundle_identifier) +
         "\napp_group_container_path=" + shown(container) +
         "\nhanded_out=" + std::to_string(handed_out) + " released=" + std::to_string(handed_out) +
         "\n";
}

// Lays out the case under `root`, returns the extension's executable.
std::filesystem::path lay_out(const GlueCase& c, const std::filesystem::path& root) {
  const auto host = root / "Quorvalin.app";
  const auto extension = (c.inside_host_app ? host / "Contents/PlugIns" : root) / "Ext.appex";
  write_file(extension / "Contents/Info.plist",
             xml_plist(string_entry("CFBundleIdentifier", kExtId) + c.extension_entries));
  if (c.host_info == HostInfo::Present) {
    write_file(host / "Contents/Info.plist",
               xml_plist(string_entry("CFBundleIdentifier", kHostId) + c.host_entries));
  } else if (c.host_info == HostInfo::Unreadable) {
    std::filesystem::create_directories(host / "Contents/Info.plist");
  }
  // The extension is granted these groups; kGroup and kNonAsciiGroup have containers.
  test_support::grant_app_groups(extension, {kGroup, kNonAsciiGroup, "ext.group"});
  const auto executable = extension / "Contents/MacOS/Ext";
  test_support::install_executable(QV_GLUE_PROBE, executable);
  return executable;
}

TEST(Glue, ReadsTheHostBundleInformationOfARealProcess) {
  const GlueCase cases[] = {
      {"host carries the key", true, "", key_entry(kGroup), HostInfo::Present, kGroup, kHostId,
       true},
      {"extension carries the key", true, key_entry("ext.group"), key_entry(kGroup),
       HostInfo::Present, "ext.group", kExtId, true},
      {"no enclosing app", false, "", "", HostInfo::Missing, "", kExtId, false},
      {"host Info.plist missing", true, "", "", HostInfo::Missing, "", kExtId, false},
      {"host Info.plist unreadable", true, "", "", HostInfo::Unreadable, "", kExtId, false},
      {"key is a number", true, "", "<key>QuorvalinAppGroupIdentifier</key><integer>5</integer>",
       HostInfo::Present, "", kHostId, false},
      {"key is empty", true, "", key_entry(""), HostInfo::Present, "", kHostId, false},
      {"group without container", true, "", key_entry("TEAM.not.granted"), HostInfo::Present,
       "TEAM.not.granted", kHostId, false},
      {"non-ASCII group", true, "", key_entry(kNonAsciiGroup), HostInfo::Present, kNonAsciiGroup,
       kHostId, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const auto executable = lay_out(c, root.path());
    const std::string home = (root / "home").native();
    const auto result = test_support::run_program(executable, {}, {{"HOME", home}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, expected_output(c, home));
  }
}

}  // namespace
}  // namespace desktop_objc

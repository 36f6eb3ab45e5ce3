// The endpoint path. Cases that need a bundle run a copy of this test program inside a bundle tree
// ("--resolve NAME" makes it print path(NAME) and exit); the rest run in the test process, whose
// executable stands outside any bundle and so has no app group.
#include "core/ipc/path.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/bundle_tree.hpp"
#include "testing/environment.hpp"
#include "testing/program.hpp"

namespace desktop_core::ipc {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironment;
using test_support::string_entry;
using test_support::TemporaryDirectory;
using test_support::write_file;
using test_support::xml_plist;

const std::string kGroup = "TEAM.com.quorvalin.desktop";

unsigned mode_of(const fs::path& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    return 0;
  }
  return metadata.st_mode & 07777u;
}

TEST(EndpointPath, WithoutAppGroupFallsBackUnderHomeCaches) {
  TemporaryDirectory home;
  ScopedEnvironment set_home("HOME", home.path().native());
  const auto directory = home / "Library/Caches/com.quorvalin.desktop";
  EXPECT_EQ(path("af"), directory.native() + "/s.af");
  for (const auto& created : {home / "Library", home / "Library/Caches", directory}) {
    SCOPED_TRACE(created);
    EXPECT_EQ(mode_of(created), 0700u);
  }
  EXPECT_FALSE(fs::exists(directory / "s.af"));
  // The name is used as it stands.
  EXPECT_EQ(path("x/../y"), directory.native() + "/s.x/../y");
  EXPECT_EQ(all_paths("af"), std::vector<std::string>{path("af")});
}

TEST(EndpointPath, LeavesExistingDirectoriesAsTheyAre) {
  TemporaryDirectory home;
  ScopedEnvironment set_home("HOME", home.path().native());
  const auto directory = home / "Library/Caches/com.quorvalin.desktop";
  fs::create_directories(directory);
  for (const auto& existing : {home / "Library", home / "Library/Caches", directory}) {
    ::chmod(existing.c_str(), 0755);
  }
  EXPECT_EQ(path("af"), directory.native() + "/s.af");
  EXPECT_EQ(mode_of(home / "Library"), 0755u);
  EXPECT_EQ(mode_of(directory), 0755u);
}

// Without HOME the account record names the home directory. This creates the fallback directory
// in the real home, so the test removes what it created (empty directories only).
TEST(EndpointPath, WithoutHomeUsesTheAccountRecord) {
  const fs::path account_home = ::getpwuid(::getuid())->pw_dir;
  const fs::path chain[] = {account_home / "Library", account_home / "Library/Caches",
                            account_home / "Library/Caches/com.quorvalin.desktop"};
  bool existed[3];
  for (int i = 0; i < 3; ++i) {
    existed[i] = fs::exists(chain[i]);
  }
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    SCOPED_TRACE(home ? "HOME empty" : "HOME unset");
    ScopedEnvironment set_home("HOME", home);
    EXPECT_EQ(path("af"), chain[2].native() + "/s.af");
    EXPECT_TRUE(fs::is_directory(chain[2]));
  }
  for (int i = 2; i >= 0; --i) {
    if (!existed[i]) {
      ::rmdir(chain[i].c_str());
    }
  }
}

TEST(EndpointPathDeathTest, NoHomeAnywhereIsFatal) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to become a user without an account record";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("HOME");
        // A user id no account record names: getpwuid_r finds nothing.
        if (::setgid(54321) != 0 || ::setuid(54321) != 0) {
          std::_Exit(3);
        }
        try {
          path("af");
        } catch (const std::runtime_error& error) {
          std::fputs(error.what(), stderr);
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^Could not find user cache directory$");
}

// A host application with an extension inside, as the extension process sees it.
struct BundleCase {
  const char* name;
  std::string host_entries;  // entries of the host's Info.plist
  bool granted;              // the extension is granted kGroup
  std::string prepare;       // "" / "container exists" / "Library is a file"
  std::string expected;      // relative to HOME
};

TEST(EndpointPath, InsideABundleResolvesByAppGroupAndBundleIdentifier) {
  const std::string with_group = string_entry("QuorvalinAppGroupIdentifier", kGroup);
  const std::string host_id = string_entry("CFBundleIdentifier", "com.example.host");
  const BundleCase cases[] = {
      {"container exists", with_group + host_id, true, "container exists",
       "Library/Group Containers/" + kGroup + "/s.af"},
      {"container created", with_group + host_id, true, "",
       "Library/Group Containers/" + kGroup + "/s.af"},
      {"no container: the bundle identifier names the fallback", with_group + host_id, false, "",
       "Library/Caches/com.example.host/s.af"},
      {"no container and no bundle identifier", with_group, false, "",
       "Library/Caches/com.quorvalin.desktop/s.af"},
      {"no app group: the bundle identifier is not used", host_id, true, "",
       "Library/Caches/com.quorvalin.desktop/s.af"},
      {"container not creatable, fallback returned unchecked", with_group + host_id, true,
       "Library is a file", "Library/Caches/com.example.host/s.af"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const auto home = root / "home";
    const auto host = root / "Quorvalin.app";
    const auto extension = host / "Contents/PlugIns/Ext.appex";
    write_file(host / "Contents/Info.plist", xml_plist(c.host_entries));
    write_file(extension / "Contents/Info.plist",
               xml_plist(string_entry("CFBundleIdentifier", "com.example.ext")));
    if (c.granted) {
      test_support::grant_app_groups(extension, {kGroup});
    }
    const auto container = home / "Library/Group Containers" / kGroup;
    if (c.prepare == "container exists") {
      fs::create_directories(container);
      ::chmod(container.c_str(), 0750);
    } else if (c.prepare == "Library is a file") {
      write_file(home / "Library", "");
    }
    const auto executable = extension / "Contents/MacOS/Ext";
    test_support::install_executable(test_support::this_executable(), executable);

    const auto result =
        test_support::run_program(executable, {"--resolve", "af"}, {{"HOME", home.native()}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, (home / c.expected).native() + "\n");
    const auto socket_directory = (home / c.expected).parent_path();
    if (c.prepare == "container exists") {
      EXPECT_EQ(mode_of(container), 0750u);
    } else if (c.prepare.empty()) {
      EXPECT_EQ(mode_of(socket_directory), 0700u);
      EXPECT_EQ(mode_of(socket_directory.parent_path()), 0700u);
    }
  }
}

}  // namespace
}  // namespace desktop_core::ipc

// The test program doubles as the resolver that the bundle cases copy into their trees.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--resolve") {
    try {
      std::printf("%s\n", desktop_core::ipc::path(argv[2]).c_str());
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

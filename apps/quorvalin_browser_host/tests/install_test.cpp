// The manifest writer against what another local user or an odd environment can set up: links
// planted where the temporary file goes, a manifest directory that is a link or that others own or
// may write to, a relative home and a host path that is not UTF-8.
#include "apps/quorvalin_browser_host/install.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temporary_directory.hpp"

namespace browser_host {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ManifestInstall : public ::testing::Test {
 protected:
  // System-wide manifests are looked for under the test's own root, never this machine's.
  InstallPlan plan(std::string home) const {
    InstallPlan result{{Browser::Firefox}, std::move(home), "/opt/quorvalin/host", {"a", "b@c"}};
    result.system_root = (temporary_ / "root").native();
    return result;
  }
  // The Firefox manifest directory, made by hand with `mode`.
  fs::path make_directory(mode_t mode) const {
    const fs::path directory = home_ / ".mozilla/native-messaging-hosts";
    fs::create_directories(directory);
    ::chmod(directory.c_str(), mode);
    return directory;
  }
  int run_install(const InstallPlan& plan) {
    out_.str("");
    err_.str("");
    return install(plan, out_, err_);
  }

  test_support::TemporaryDirectory temporary_;
  fs::path home_ = temporary_ / "home";
  std::ostringstream out_;
  std::ostringstream err_;
};

// A link another user planted at the temporary file's name is not written through.
TEST_F(ManifestInstall, RefusesALinkPlantedAtTheTemporaryName) {
  const fs::path directory = make_directory(0755);
  const fs::path target = temporary_ / "victim";
  { std::ofstream(target) << "secret"; }
  ::chmod(target.c_str(), 0600);
  const std::string manifest = manifest_path(Browser::Firefox, home_.native());
  const std::string temporary = manifest + ".tmp-" + std::to_string(::getpid());
  fs::create_symlink(target, temporary);

  EXPECT_EQ(run_install(plan(home_.native())), 1);
  EXPECT_NE(err_.str().find(temporary), std::string::npos) << err_.str();
  EXPECT_EQ(read_text(target), "secret");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(manifest));
}

// The manifest directory must be a directory of this user's that nobody else may write to.
TEST_F(ManifestInstall, RefusesADirectoryThatIsNotThisUsersAlone) {
  struct Case {
    const char* name;
    mode_t mode;
    bool link;
    uid_t owner;  // 0: the test's own user
    const char* says;
  };
  const Case cases[] = {
      {"anyone may write", 0777, false, 0, "group and others can write to it (mode 0777)"},
      {"others may write", 0757, false, 0, "others can write to it (mode 0757)"},
      {"its group may write", 0775, false, 0, "its group can write to it (mode 0775)"},
      {"a symbolic link", 0755, true, 0, "it is a symbolic link"},
      {"another user's", 0755, false, 65534, "it is owned by uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != 0 && ::geteuid() != 0) {
      continue;  // only the superuser can hand a directory to another user
    }
    fs::remove_all(home_);
    fs::path directory = make_directory(c.mode);
    if (c.link) {
      const fs::path elsewhere = temporary_ / "elsewhere";
      fs::remove_all(elsewhere);
      fs::rename(directory, elsewhere);
      fs::create_directory_symlink(elsewhere, directory);
    }
    if (c.owner != 0) {
      ASSERT_EQ(::chown(directory.c_str(), c.owner, c.owner), 0);
    }
    EXPECT_EQ(run_install(plan(home_.native())), 1);
    EXPECT_NE(err_.str().find("refusing " + directory.native() + ": " + c.says), std::string::npos)
        << err_.str();
    EXPECT_FALSE(fs::exists(fs::symlink_status(manifest_path(Browser::Firefox, home_.native()))));
    EXPECT_EQ(out_.str(), "");
  }
}

// A directory of this user's that only the user may change is used, whatever its read bits.
TEST_F(ManifestInstall, WritesIntoThisUsersOwnDirectory) {
  make_directory(0755);
  EXPECT_EQ(run_install(plan(home_.native())), 0) << err_.str();
  const std::string manifest = manifest_path(Browser::Firefox, home_.native());
  EXPECT_EQ(read_text(manifest),
            manifest_text(Browser::Firefox, "/opt/quorvalin/host", {"a", "b@c"}));
  EXPECT_EQ(out_.str(), "wrote " + manifest + "\n");
}

// A plan that cannot name a manifest or cannot be written into one is refused as a usage error.
TEST_F(ManifestInstall, RefusesARelativeHomeAndAHostPathThatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string home;
    std::string host;
    const char* says;
  };
  const Case cases[] = {
      {"relative home", "home", "/opt/quorvalin/host", "HOME is not an absolute path: home"},
      {"dot home", ".", "/opt/quorvalin/host", "HOME is not an absolute path: ."},
      {"no home", "", "/opt/quorvalin/host", "no home directory"},
      {"host path not UTF-8", home_.native(), "/opt/caf\xe9/host",
       "the host's path is not UTF-8: /opt/caf\\xe9/host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallPlan bad = plan(c.home);
    bad.host_path = c.host;
    EXPECT_EQ(run_install(bad), 2);
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(uninstall(bad, out, err), 2);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists(home_));
}

}  // namespace
}  // namespace browser_host

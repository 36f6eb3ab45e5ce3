// A per-user manifest hides the system-wide one of the same host (a package's): --install says
// so for exactly the browsers that have one, and neither direction touches the system's file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/quorvalin_browser_host/install.hpp"
#include "testing/temporary_directory.hpp"

namespace browser_host {
namespace {

namespace fs = std::filesystem;

// The cases with a root show that it is put in front of the browser's fixed path and that a
// trailing slash makes no difference: `/stage` and `/stage/` both lead to a single slash before
// the rest.
TEST(ManifestShadow, SystemManifestPathsAreTheBrowsersOwn) {
  const struct {
    Browser browser;
    const char* root;
    const char* path;
  } cases[] = {
      {Browser::Chromium, "/", "/etc/chromium/native-messaging-hosts/com.quorvalin.autofill.json"},
      {Browser::Chrome, "/", "/etc/opt/chrome/native-messaging-hosts/com.quorvalin.autofill.json"},
      {Browser::Firefox, "/",
       "/usr/lib/mozilla/native-messaging-hosts/com.quorvalin.autofill.json"},
      {Browser::Firefox, "/stage",
       "/stage/usr/lib/mozilla/native-messaging-hosts/com.quorvalin.autofill.json"},
      {Browser::Chromium, "/stage/",
       "/stage/etc/chromium/native-messaging-hosts/com.quorvalin.autofill.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(system_manifest_path(c.browser, c.root), c.path);
  }
}

TEST(ManifestShadow, InstallNamesEachSystemManifestItShadows) {
  test_support::TemporaryDirectory temporary;
  const fs::path root = temporary / "root";
  // The last member makes the system-wide lookup start in the temporary directory, so manifests
  // installed on the machine running the test cannot change the result.
  InstallPlan plan{{Browser::Chromium, Browser::Chrome, Browser::Firefox},
                   (temporary / "home").native(),
                   "/opt/quorvalin/host",
                   {"a", "b@c"},
                   false,
                   root.native()};
  fs::create_directories(plan.home);
  // Only Chrome's and Firefox's exist system-wide.
  const std::string package = R"({"name":"com.quorvalin.autofill","path":"/usr/lib/x"})";
  for (const Browser browser : {Browser::Chrome, Browser::Firefox}) {
    const fs::path path = system_manifest_path(browser, root.native());
    fs::create_directories(path.parent_path());
    std::ofstream(path) << package;
  }
  // The first round creates the user's manifests and the second finds them already as wanted. The
  // shadow notice must come both times, since the system's file is hidden either way.
  for (const char* round : {"wrote ", "unchanged "}) {
    SCOPED_TRACE(round);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(install(plan, out, err), 0) << err.str();
    // Built in the order of plan.browsers and compared as a whole, so a missing, extra or
    // misplaced line fails. Chromium has no system-wide manifest here and gets only its first
    // line.
    std::string expected;
    for (const Browser browser : plan.browsers) {
      const std::string user = manifest_path(browser, plan.home);
      expected += round + user + "\n";
      if (browser != Browser::Chromium) {
        expected += "shadows " + system_manifest_path(browser, root.native()) +
                    ": this user's browser uses " + user +
                    " instead of the system-wide manifest (--uninstall removes it)\n";
      }
    }
    EXPECT_EQ(out.str(), expected);
  }
  // Fresh streams, so the search below sees only what the uninstall printed.
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(uninstall(plan, out, err), 0) << err.str();
  EXPECT_EQ(out.str().find("shadows"), std::string::npos) << out.str();
  // After two installs and an uninstall, both system-wide files must still exist with the same
  // bytes.
  for (const Browser browser : {Browser::Chrome, Browser::Firefox}) {
    std::ifstream in(system_manifest_path(browser, root.native()));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), package);
  }
}

}  // namespace
}  // namespace browser_host

// --install and --uninstall of the host in the bundle's copy, for a temporary HOME.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include "tests/browser_host/host_session.hpp"
#include "tests/whole_road/browser_json.hpp"

namespace browser_host_test {
namespace {

// One browser's expected manifest: where it lies, and which member must list which single caller.
struct Manifest {
  const char* browser;
  std::string path;     // under HOME
  const char* callers;  // the member that names the allowed callers
  std::string caller;
};

class BrowserHostInstall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  // Runs the host to its end with the given arguments. Each run takes a new file name, so the
  // output of an earlier run cannot satisfy a later check.
  whole_road::RunResult run(const std::vector<std::string>& arguments) {
    const std::string name = road_.new_file("install");
    whole_road::ChildProcess child(host_executable(road_), arguments, road_.environment(),
                                   name + ".out", name + ".err");
    whole_road::RunResult result;
    // The wait comes before the reads, so that the output and errors are complete when they are
    // copied.
    result.exit = child.wait();
    result.out = child.output();
    result.err = child.errors();
    return result;
  }

  // The order is fixed: OneBrowserOnly and AnotherProgramsManifestNeedsForce pick entries by
  // index, 0 for Chromium, 1 for Chrome and 2 for Firefox. The two Chromium kinds name the caller
  // under allowed_origins, Firefox under allowed_extensions.
  std::vector<Manifest> manifests() const {
    const std::string file = "/com.quorvalin.autofill.json";
    return {{"chromium", road_.home() + "/.config/chromium/NativeMessagingHosts" + file,
             "allowed_origins", std::string(kChromiumCaller)},
            {"chrome", road_.home() + "/.config/google-chrome/NativeMessagingHosts" + file,
             "allowed_origins", std::string(kChromiumCaller)},
            {"firefox", road_.home() + "/.mozilla/native-messaging-hosts" + file,
             "allowed_extensions", std::string(kFirefoxAddOn)}};
  }

  whole_road::Road road_;
};

// Checks the manifest's content and its file mode. A failed ASSERT leaves only this function, so a
// caller that loops goes on to the next browser; the trace says which one failed.
void expect_manifest(const Manifest& manifest, const std::string& host) {
  SCOPED_TRACE(manifest.browser);
  const std::string text = whole_road::read_file(manifest.path);
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  ASSERT_FALSE(document.HasParseError()) << text;
  EXPECT_EQ(whole_road::text(document, {"name"}), "com.quorvalin.autofill");
  EXPECT_EQ(whole_road::text(document, {"path"}), host);
  EXPECT_EQ(whole_road::text(document, {"type"}), "stdio");
  EXPECT_TRUE(whole_road::text(document, {"description"}));
  // HasMember guards the operator[] after it, which would assert on a missing member.
  ASSERT_TRUE(document.HasMember(manifest.callers) && document[manifest.callers].IsArray()) << text;
  const auto& callers = document[manifest.callers];
  // Exactly one caller: an additional entry would let another extension start the host.
  ASSERT_EQ(callers.Size(), 1u);
  EXPECT_EQ(std::string(callers[0].GetString()), manifest.caller);
  struct stat attributes {};
  ASSERT_EQ(::stat(manifest.path.c_str(), &attributes), 0);
  // The mask drops the file type bits that stat also reports. What remains must be 0644: the owner
  // writes, everyone reads.
  EXPECT_EQ(attributes.st_mode & 0777, 0644u);
}

TEST_F(BrowserHostInstall, WritesEachBrowsersManifestOnceAndRemovesExactlyThose) {
  const whole_road::RunResult first = run({"--install"});
  ASSERT_TRUE(first.exited(0)) << first.describe();
  // No --browser was given, so all three manifests are expected.
  for (const Manifest& manifest : manifests()) {
    expect_manifest(manifest, host_executable(road_));
    EXPECT_NE(first.out.find("wrote " + manifest.path), std::string::npos) << first.out;
  }
  // Idempotent: the same files, said so.
  const whole_road::RunResult again = run({"--install", "--browser", "all"});
  // Naming "all" must match the default of the first run; each path is now reported as unchanged
  // instead of wrote.
  ASSERT_TRUE(again.exited(0)) << again.describe();
  for (const Manifest& manifest : manifests()) {
    expect_manifest(manifest, host_executable(road_));
    EXPECT_NE(again.out.find("unchanged " + manifest.path), std::string::npos) << again.out;
  }
  // A file of its own beside a manifest stays.
  const std::string neighbour = road_.home() + "/.mozilla/native-messaging-hosts/other.json";
  whole_road::write_file(neighbour, "{}");
  const whole_road::RunResult removed = run({"--uninstall"});
  ASSERT_TRUE(removed.exited(0)) << removed.describe();
  // The second uninstall finds nothing left and still has to exit with 0. Both runs come before
  // the loop, which then compares their two outputs path by path.
  const whole_road::RunResult absent = run({"--uninstall"});
  ASSERT_TRUE(absent.exited(0)) << absent.describe();
  for (const Manifest& manifest : manifests()) {
    EXPECT_NE(removed.out.find("removed " + manifest.path), std::string::npos) << removed.out;
    EXPECT_NE(absent.out.find("absent " + manifest.path), std::string::npos) << absent.out;
    struct stat attributes {};
    // stat fails once the file is gone, so a removal that was only reported is caught here.
    EXPECT_NE(::stat(manifest.path.c_str(), &attributes), 0) << manifest.path;
  }
  EXPECT_EQ(whole_road::read_file(neighbour), "{}");
}

TEST_F(BrowserHostInstall, OneBrowserOnly) {
  const whole_road::RunResult run_firefox = run({"--install", "--browser", "firefox"});
  ASSERT_TRUE(run_firefox.exited(0)) << run_firefox.describe();
  const auto all = manifests();
  // Index 2 is Firefox; the two stat calls below show that neither Chromium nor Chrome got a
  // manifest.
  expect_manifest(all[2], host_executable(road_));
  struct stat attributes {};
  EXPECT_NE(::stat(all[0].path.c_str(), &attributes), 0);
  EXPECT_NE(::stat(all[1].path.c_str(), &attributes), 0);
  const whole_road::RunResult bad = run({"--install", "--browser", "safari"});
  // A browser name the host does not know ends it with status 2, apart from the 1 it gives when it
  // refuses to touch a file.
  EXPECT_TRUE(bad.exited(2)) << bad.describe();
}

// A manifest that names another program is neither replaced nor removed without --force.
TEST_F(BrowserHostInstall, AnotherProgramsManifestNeedsForce) {
  const Manifest chromium = manifests()[0];
  ASSERT_TRUE(run({"--install", "--browser", "firefox"}).exited(0));
  // The name is the same as in the host's own manifest and only the path is foreign, so the
  // refusal cannot rest on the name. The directories are made one level at a time because mkdir
  // creates no parents.
  const std::string other =
      R"({"name":"com.quorvalin.autofill","path":"/opt/other/host","type":"stdio"})";
  ::mkdir((road_.home() + "/.config").c_str(), 0700);
  ::mkdir((road_.home() + "/.config/chromium").c_str(), 0700);
  ::mkdir((road_.home() + "/.config/chromium/NativeMessagingHosts").c_str(), 0700);
  whole_road::write_file(chromium.path, other);

  for (const char* direction : {"--install", "--uninstall"}) {
    SCOPED_TRACE(direction);
    const whole_road::RunResult refused = run({direction, "--browser", "chromium"});
    EXPECT_TRUE(refused.exited(1)) << refused.describe();
    EXPECT_NE(refused.err.find("refusing to touch " + chromium.path + ": it names /opt/other/host"),
              std::string::npos)
        << refused.err;
    // The file must be unchanged after each refusal, which also gives the second direction the
    // same starting point as the first.
    EXPECT_EQ(whole_road::read_file(chromium.path), other);
  }
  const whole_road::RunResult forced = run({"--install", "--browser", "chromium", "--force"});
  ASSERT_TRUE(forced.exited(0)) << forced.describe();
  // With --force the foreign file is replaced whole: the path, the caller and the mode are all
  // checked again.
  expect_manifest(chromium, host_executable(road_));
}

}  // namespace
}  // namespace browser_host_test

// The ids the host serves, read from the browser extension's manifest, the callers it accepts,
// and the requesting window in the platform's coordinates.
#include <fstream>

#include <gtest/gtest.h>

#include "apps/quorvalin_browser_host/caller_check.hpp"
#include "apps/quorvalin_browser_host/extension_ids.hpp"
#include "apps/quorvalin_browser_host/host_window.hpp"
#include "platform/appkit/screen.hpp"
#include "testing/temporary_directory.hpp"

namespace browser_host {
namespace {

// The extension's own manifest, as the build copies it into the bundle.
TEST(ExtensionIds, FromTheBrowserExtensionsManifest) {
  // Both ids are spelled out here, so a manifest change that alters either one fails this test.
  std::string error;
  const auto ids = read_extension_ids(QV_BROWSER_EXTENSION_MANIFEST, error);
  ASSERT_TRUE(ids) << error;
  EXPECT_EQ(ids->chromium, "chjicmnbfgbggabedmligpacicpeiobc");
  EXPECT_EQ(ids->firefox, "autofill-extension@quorvalin.com");
}

TEST(ExtensionIds, ManifestsWithoutUsableIdsAreRefused) {
  test_support::TemporaryDirectory directory;
  const std::string path = directory.path() / "manifest.json";
  struct Case {
    const char* manifest;
    const char* error;
  };
  // One id is not enough: the first row has only the Firefox id, the second only the key, and both
  // are refused. The third has both members but a key that does not decode, and the last is not an
  // object at all.
  const Case cases[] = {
      {R"({"browser_specific_settings":{"gecko":{"id":"a@b"}}})", "lacks `key`"},
      {R"({"key":"AAAA"})", "lacks `key` or `browser_specific_settings.gecko.id`"},
      {R"({"key":"not base64!","browser_specific_settings":{"gecko":{"id":"a@b"}}})",
       "is not base64"},
      {"[", "is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before it is read. Truncation removes the previous row's text.
    std::ofstream(path, std::ios::trunc) << c.manifest;
    std::string error;
    EXPECT_FALSE(read_extension_ids(path, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // This path is never written, so the failure comes from opening the file and not from its
  // content.
  std::string error;
  EXPECT_FALSE(read_extension_ids(directory.path() / "absent.json", error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(CallerCheck, OnlyTheBundlesExtensionInEitherBrowser) {
  const ExtensionIds allowed{"chjicmnbfgbggabedmligpacicpeiobc", "addon@example.com"};
  struct Case {
    std::vector<std::string> arguments;
    std::optional<Caller> caller;
  };
  // Chromium names its caller by an origin with a trailing slash, Firefox by the manifest's path
  // followed by the add-on id. The refused rows each miss by one thing: no arguments, no slash, a
  // last letter changed from c to d, the Firefox id in Chromium's form, the add-on id without a
  // path, and a different add-on id.
  const Case cases[] = {
      {{"chrome-extension://chjicmnbfgbggabedmligpacicpeiobc/"}, Caller::Chromium},
      {{"/home/u/.mozilla/native-messaging-hosts/x.json", "addon@example.com"}, Caller::Firefox},
      {{}, std::nullopt},
      {{"chrome-extension://chjicmnbfgbggabedmligpacicpeiobc"}, std::nullopt},
      {{"chrome-extension://chjicmnbfgbggabedmligpacicpeiobd/"}, std::nullopt},
      {{"chrome-extension://addon@example.com/"}, std::nullopt},
      {{"addon@example.com"}, std::nullopt},
      {{"/x.json", "other@example.com"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // back() on an empty vector is undefined, and one row has no arguments.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
    std::string error;
    EXPECT_EQ(check_caller(c.arguments, allowed, error), c.caller);
    // The error text is set exactly when the caller is refused.
    EXPECT_EQ(error.empty(), c.caller.has_value()) << error;
  }
}

TEST(HostWindow, TopLeftPixelsBecomeBottomLeftScreenCoordinates) {
  const auto window = host_window(WindowFrame{100, 50, 800, 600}, ScreenSize{1920, 1080});
  ASSERT_TRUE(window);
  const platform::CGRect frame = window->frame();
  EXPECT_EQ(frame.origin.x, 100);
  // The y axis is flipped and measured to the bottom edge: 1080 - 50 - 600 = 430.
  EXPECT_EQ(frame.origin.y, 1080 - 50 - 600);
  EXPECT_EQ(frame.size.width, 800);
  EXPECT_EQ(frame.size.height, 600);
  // The screen size given with a request becomes the main screen's. That state outlives the call,
  // so the order of the calls below matters.
  ASSERT_TRUE(platform::Screen::mainScreen());
  EXPECT_EQ(platform::Screen::mainScreen()->frame().size.height, 1080);
  // The screen stays for a request that names none.
  EXPECT_EQ(host_window(WindowFrame{0, 0, 10, 10}, std::nullopt)->frame().origin.y, 1070);
  // Without a frame there is no window, yet the screen size still takes effect: the next call
  // gives 1440 - 0 - 10 = 1430, where the same frame gave 1080 - 0 - 10 = 1070 before.
  EXPECT_EQ(host_window(std::nullopt, ScreenSize{2560, 1440}), nullptr);
  EXPECT_EQ(host_window(WindowFrame{0, 0, 10, 10}, std::nullopt)->frame().origin.y, 1430);
}

}  // namespace
}  // namespace browser_host

// The host's settings: well-formed ones reach the platform, a malformed one is named and changes
// nothing.

#include "apps/quorvalin_autofill/host_settings.hpp"

#include <gtest/gtest.h>

#include "platform/appkit/screen.hpp"
#include "platform/foundation/process_info.hpp"

namespace quorvalin_autofill {
namespace {

// Applies a valid value for four settings and reads them back from where they land: the process
// info, the main screen, the applied window and the event's mouse location.
TEST(HostSettingsTest, WellFormedSettingsReachThePlatform) {
  HostSettings settings;
  settings.osVersion = "14.6.1";
  settings.screen = "1440x900";
  settings.window = "250.5,300,800,600";
  settings.mouse = "-3,7.25";
  AppliedSettings applied;
  ASSERT_EQ(applyHostSettings(settings, applied), std::nullopt);

  const auto version = platform::ProcessInfo::processInfo().operatingSystemVersion();
  EXPECT_EQ(version.majorVersion, 14);
  EXPECT_EQ(version.minorVersion, 6);
  EXPECT_EQ(version.patchVersion, 1);
  // Fatal, since the next line dereferences the screen.
  ASSERT_TRUE(platform::Screen::mainScreen());
  EXPECT_EQ(platform::Screen::mainScreen()->frame().size.height, 900);
  ASSERT_NE(applied.window, nullptr);
  EXPECT_EQ(applied.window->frame().origin.x, 250.5);
  EXPECT_EQ(platform::Event::mouseLocation().y, 7.25);

  // The screen is still given as 1440x900 here, so this checks that noScreen wins over it and
  // takes away the main screen set above.
  settings.noScreen = true;
  ASSERT_EQ(applyHostSettings(settings, applied), std::nullopt);
  EXPECT_FALSE(platform::Screen::mainScreen());
}

// The system shows the view in a sheet: without --window the view has a window from the start,
// in the middle of the main screen, and only --no-window leaves it without one.
TEST(HostSettingsTest, TheViewSitsInACentredSheetUnlessItHasNoWindow) {
  struct Case {
    const char* name;
    std::optional<std::string> screen;
    bool noScreen;
    platform::CGPoint origin;
  };
  // Each origin is half of the space the sheet leaves free. On 1440x900 that is (1440 - 480) / 2 =
  // 480 and (900 - 360) / 2 = 270, for a 480x360 sheet; 720,360 is the same sum for a 1920x1080
  // screen. The last case follows one with a given screen, so it would also fail if that screen's
  // size carried over.
  const Case cases[] = {
      {"the default screen", std::nullopt, false, {720, 360}},
      {"a given screen", "1440x900", false, {480, 270}},
      {"no screen: the default screen's area", std::nullopt, true, {720, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettings settings;
    settings.screen = c.screen;
    settings.noScreen = c.noScreen;
    AppliedSettings applied;
    ASSERT_EQ(applyHostSettings(settings, applied), std::nullopt);
    ASSERT_NE(applied.window, nullptr);
    const platform::CGRect frame = applied.window->frame();
    EXPECT_EQ(frame.origin.x, c.origin.x);
    EXPECT_EQ(frame.origin.y, c.origin.y);
    EXPECT_EQ(frame.size.width, kSheetWidth);
    EXPECT_EQ(frame.size.height, kSheetHeight);
  }
  // The flag is set without a window, because giving both is refused, as the last case of the next
  // test shows.
  HostSettings windowless;
  windowless.noWindow = true;
  AppliedSettings applied;
  ASSERT_EQ(applyHostSettings(windowless, applied), std::nullopt);
  EXPECT_EQ(applied.window, nullptr);
}

TEST(HostSettingsTest, AMalformedSettingIsNamedAndChangesNothing) {
  struct Case {
    HostSettings settings;
    std::string error;
  };
  // Starts from default settings and applies one change, so the expected error can only come from
  // that change.
  const auto with = [](auto change) {
    HostSettings settings;
    change(settings);
    return settings;
  };
  // The inputs are wrong in different ways: no number at all, a component too many, a missing or
  // zero dimension, too few numbers, a value that is not a finite number and a wrong separator.
  const std::vector<Case> cases{
      {with([](HostSettings& s) { s.osVersion = "fifteen"; }),
       "--os-version must be MAJOR[.MINOR[.PATCH]], got \"fifteen\""},
      {with([](HostSettings& s) { s.osVersion = "15.0.0.1"; }),
       "--os-version must be MAJOR[.MINOR[.PATCH]], got \"15.0.0.1\""},
      {with([](HostSettings& s) { s.screen = "1440x"; }),
       "--screen must be WIDTHxHEIGHT, got \"1440x\""},
      {with([](HostSettings& s) { s.screen = "0x900"; }),
       "--screen must be WIDTHxHEIGHT, got \"0x900\""},
      {with([](HostSettings& s) { s.window = "1,2,3"; }),
       "--window must be X,Y,WIDTH,HEIGHT, got \"1,2,3\""},
      {with([](HostSettings& s) { s.window = "1,2,3,nan"; }),
       "--window must be X,Y,WIDTH,HEIGHT, got \"1,2,3,nan\""},
      {with([](HostSettings& s) { s.mouse = "1;2"; }), "--mouse must be X,Y, got \"1;2\""},
      {with([](HostSettings& s) {
         // The window text is well-formed here, so only the combination with noWindow can be
         // refused.
         s.window = "1,2,3,4";
         s.noWindow = true;
       }),
       "--window and --no-window exclude each other"},
  };
  // The version belongs to the whole process and other tests change it, so it is set directly to a
  // known value that the check after each case can compare with.
  platform::ProcessInfo::processInfo().setOperatingSystemVersion({15, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    AppliedSettings applied;
    // The checks in this loop are not fatal, so one failing case does not hide the ones after it.
    EXPECT_EQ(applyHostSettings(c.settings, applied), c.error);
    EXPECT_EQ(platform::ProcessInfo::processInfo().operatingSystemVersion().majorVersion, 15);
    EXPECT_EQ(applied.window, nullptr);
  }
}

}  // namespace
}  // namespace quorvalin_autofill

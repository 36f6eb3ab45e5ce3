/*
 * Checks the scripted display settings, the fall back from a set mouse location to the X pointer,
 * and concurrent use. The settings are shared by the whole process, so the fixture puts them back
 * after each test. The checks without a reachable X server come first and still run where the
 * tools for a real one are missing.
 */
#include "platform/appkit/screen.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/environment.hpp"
#include "testing/x_server.hpp"

namespace platform {
namespace {

class DisplayTest : public ::testing::Test {
 protected:
  // Sets a location instead of clearing it, so that later tests do not depend on an X server.
  ~DisplayTest() override {
    Display::setMainScreenFrame(CGRect{{0, 0}, {1920, 1080}});
    Display::setMouseLocation({0, 0});
  }
};

TEST_F(DisplayTest, ReportsWhatTheHostSets) {
  ASSERT_TRUE(Screen::mainScreen());
  EXPECT_TRUE(CGRectEqualToRect(Screen::mainScreen()->frame(), {{0, 0}, {1920, 1080}}));
  EXPECT_EQ(Event::mouseLocation(), (CGPoint{0, 0}));

  Display::setMainScreenFrame(CGRect{{0, 0}, {2560, 1440}});
  Display::setMouseLocation({-0.5, 1200.25});
  EXPECT_TRUE(CGRectEqualToRect(Screen::mainScreen()->frame(), {{0, 0}, {2560, 1440}}));
  EXPECT_EQ(Event::mouseLocation(), (CGPoint{-0.5, 1200.25}));

  Display::setMainScreenFrame(std::nullopt);
  EXPECT_FALSE(Screen::mainScreen());
}

TEST_F(DisplayTest, ReadsTheXPointerWhenNoMouseLocationIsSet) {
  Display::clearMouseLocation();
  {
    test_support::ScopedEnvironment none("DISPLAY", std::nullopt);
    EXPECT_EQ(Event::mouseLocation(), (CGPoint{0, 0}));
  }
  {
    test_support::ScopedEnvironment unreachable("DISPLAY", ":65000");
    EXPECT_EQ(Event::mouseLocation(), (CGPoint{0, 0}));
  }
  if (const auto missing = test_support::XServer::missing_tools()) {
    GTEST_SKIP() << *missing;
  }
  const test_support::XServer x;
  // Declared after the server, so DISPLAY is restored before the server object is destroyed.
  test_support::ScopedEnvironment display("DISPLAY", x.display());
  ASSERT_EQ(x.run("xdotool", {"mousemove", "300", "200"}).exit_status, 0);
  // Bottom-left origin on the main screen of 1080 points: the controller turns it back into 200.
  EXPECT_EQ(Event::mouseLocation(), (CGPoint{300, 880}));
  // The pointer has not moved; only the height changes, so y becomes 1440 - 200 = 1240.
  Display::setMainScreenFrame(std::nullopt);
  EXPECT_EQ(Event::mouseLocation(), (CGPoint{300, 1240}));  // the controller's 1440
  Display::setMouseLocation(CGPoint{5, 6});                 // a location set wins
  EXPECT_EQ(Event::mouseLocation(), (CGPoint{5, 6}));
}

TEST_F(DisplayTest, IsReadAndSetFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        Display::setMouseLocation({static_cast<double>(t), static_cast<double>(i)});
        Display::setMainScreenFrame(CGRect{{0, 0}, {static_cast<double>(i), 1080}});
        const auto mouse = Event::mouseLocation();
        // Which thread's value is read depends on timing, but each sets x from 0 to 3 before
        // reading and none clears it, so x is not negative.
        EXPECT_GE(mouse.x, 0);
        ASSERT_TRUE(Screen::mainScreen());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

}  // namespace
}  // namespace platform

/*
 * Checks that the screen and mouse readers return what the host set, from one thread and from
 * several at once. The settings are shared by the whole process, so the fixture puts the defaults
 * back after each test.
 */
#include "platform/appkit/screen.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

class DisplayTest : public ::testing::Test {
 protected:
  // The first test expects the default values, so without this reset its result would depend on
  // which test ran before.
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

TEST_F(DisplayTest, IsReadAndSetFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        Display::setMouseLocation({static_cast<double>(t), static_cast<double>(i)});
        Display::setMainScreenFrame(CGRect{{0, 0}, {static_cast<double>(i), 1080}});
        const auto mouse = Event::mouseLocation();
        // Another thread may have moved the mouse since, so the test can rely only on x being one
        // of 0 to 3.
        EXPECT_GE(mouse.x, 0);
        ASSERT_TRUE(Screen::mainScreen());
      }
    });
  }
  for (auto& thread : threads) {
    // Joining here also keeps the threads from writing after the fixture's reset.
    thread.join();
  }
}

}  // namespace
}  // namespace platform

/*
 * Drives InputGuard with made-up instants counted from t0, so no test has to sleep and each
 * boundary can be checked to the millisecond. Focus changes start or drop the delay, and admit()
 * both answers whether input may pass and, while closed, pushes the opening back. The order of
 * calls thus decides the expected instants.
 */
#include "apps/quorvalin_desktop/prompt/input_guard.hpp"

#include <gtest/gtest.h>

namespace quorvalin_desktop {
namespace {

using std::chrono::milliseconds;
const InputGuard::Clock::time_point t0{};

TEST(InputGuardTest, OpensOnlyAfterTheWindowHasBeenFocusedForTheDelay) {
  InputGuard guard;
  EXPECT_FALSE(guard.is_open(t0));
  EXPECT_FALSE(guard.admit(t0 + milliseconds(10'000)));  // never focused: closed for ever
  guard.focused(t0);
  EXPECT_FALSE(guard.is_open(t0 + milliseconds(499)));
  EXPECT_TRUE(guard.is_open(t0 + milliseconds(500)));
  EXPECT_TRUE(guard.admit(t0 + milliseconds(500)));
  EXPECT_TRUE(guard.admit(t0 + milliseconds(501)));  // input once open does not close it
}

TEST(InputGuardTest, InputDuringTheDelayIsSwallowedAndStartsItAgain) {
  InputGuard guard;
  guard.focused(t0);
  EXPECT_FALSE(guard.admit(t0 + milliseconds(300)));
  EXPECT_FALSE(guard.is_open(t0 + milliseconds(700)));
  // The input at 300 moved the opening to 800, so 700 is still too early and moves it to 700 + 500
  // = 1200.
  EXPECT_FALSE(guard.admit(t0 + milliseconds(700)));  // held keys keep it closed
  EXPECT_FALSE(guard.is_open(t0 + milliseconds(1199)));
  ASSERT_TRUE(guard.opens_at());
  EXPECT_EQ(*guard.opens_at(), t0 + milliseconds(1200));
  EXPECT_TRUE(guard.admit(t0 + milliseconds(1200)));
}

TEST(InputGuardTest, LosingTheFocusClosesItUntilTheFocusIsBack) {
  InputGuard guard(milliseconds(100));
  guard.focused(t0);
  guard.unfocused();
  EXPECT_FALSE(guard.opens_at());
  EXPECT_FALSE(guard.admit(t0 + milliseconds(5'000)));
  guard.focused(t0 + milliseconds(5'000));
  EXPECT_FALSE(guard.is_open(t0 + milliseconds(5'099)));
  EXPECT_TRUE(guard.is_open(t0 + milliseconds(5'100)));
}

}  // namespace
}  // namespace quorvalin_desktop

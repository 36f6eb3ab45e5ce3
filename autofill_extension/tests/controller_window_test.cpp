// getWindowDetails: sampling the window until it stays put, and the position the core receives.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autofill_extension/controller/screen_position.hpp"
#include "autofill_extension/tests/controller_test_support.hpp"
#include "platform/appkit/view.hpp"

namespace autofill_extension::controller_testing {
namespace {

using platform::CGRect;

// Checks how the controller turns a window frame or the mouse location into the position sent with
// a request. The frame is sampled until it stays the same or the samples run out, then read once
// more; that last reading is logged and used. Without a window, or with one exactly at the origin,
// the mouse location takes its place. The vertical coordinate is flipped against the screen
// height, and both values are rounded to 32-bit integers. The tests script the frames and count
// the readings, so the sampling itself is checked along with the result.
class WindowDetailsTest : public ControllerTest {
 protected:
  WindowDetails windowDetails() {
    std::optional<WindowDetails> result;
    platform::TaskScope scope;
    auto flow = [](TestController* controller,
                   std::optional<WindowDetails>* out) -> platform::Task<> {
      *out = co_await controller->getWindowDetails();
    };
    scope.spawn(flow(controller_.get(), &result));
    // The longest case, 20 samples about 16.7 ms apart, takes roughly a third of a second, so 1 s
    // covers every case.
    runFor(1s);
    EXPECT_TRUE(result.has_value());
    // An empty result has already been reported by the check above; the default value lets the
    // caller go on without reading an empty optional.
    return result.value_or(WindowDetails{});
  }
};

struct PlacementCase {
  const char* name;
  std::optional<CGRect> screen;
  std::vector<CGRect> frames;  // empty: the view has no window
  platform::CGPoint mouse;
  std::string finalFrameLine;
  // Shows the coordinates before 100 is added to x.
  std::string positionLine;
  // What the core receives: x is 100 greater than in the logged line, and y is the same.
  Position position;
  std::size_t frameReadings;  // samples plus the final reading
};

TEST_F(WindowDetailsTest, PositionsFromTheWindowOrTheMouse) {
  const CGRect screen{{0, 0}, {1920, 1080}};
  const CGRect window{{250.5, 300}, {800, 600}};
  std::vector<CGRect> moving;
  // Each frame differs from the one before, so the window never settles. Twenty samples use x = 10
  // to 29 and the final reading gets 30; 25 frames are enough for the sequence not to reach its
  // repeating end.
  for (int i = 0; i < 25; ++i)
    moving.push_back(CGRect{{10.0 + i, 20}, {800, 600}});
  // In the worked example x is 250.5, rounded to 251 and sent as 351, and y is 1080 - 300 = 780.
  // Without a main screen a height of 1440 is assumed, so a window at y = 100 gives 1340. The late
  // window needs six samples, two empty and four in place, plus the final reading, which makes 7.
  const std::vector<PlacementCase> cases{
      {"worked example",
       screen,
       {window},
       {5, 5},
       "Final window frame: {{250.5, 300}, {800, 600}}",
       "Using window position: x=251, y=780",
       {351, 780},
       5},
      {"no main screen",
       std::nullopt,
       {CGRect{{100, 100}, {800, 600}}},
       {5, 5},
       "Final window frame: {{100, 100}, {800, 600}}",
       "Using window position: x=100, y=1340",
       {200, 1340},
       5},
      {"no window",
       screen,
       {},
       {10.5, 20},
       "Final window frame: {{0, 0}, {0, 0}}",
       "Using mouse position fallback: x=11, y=1060",
       {111, 1060},
       0},
      {"window exactly at the origin",
       screen,
       {CGRect{{0, 0}, {800, 600}}},
       {-0.5, 1080.49},
       "Final window frame: {{0, 0}, {800, 600}}",
       "Using mouse position fallback: x=-1, y=0",
       {99, 0},
       5},
      {"a window that keeps moving",
       screen,
       moving,
       {5, 5},
       "Final window frame: {{30, 20}, {800, 600}}",
       "Using window position: x=30, y=1060",
       {130, 1060},
       21},
      {"a window that appears late",
       screen,
       {platform::CGRectZero, platform::CGRectZero, window},
       {5, 5},
       "Final window frame: {{250.5, 300}, {800, 600}}",
       "Using window position: x=251, y=780",
       {351, 780},
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Display::setMainScreenFrame(c.screen);
    platform::Display::setMouseLocation(c.mouse);
    makeController(std::make_shared<FakeClient>());
    std::shared_ptr<platform::Window> shown;
    if (!c.frames.empty()) {
      shown = std::make_shared<platform::Window>(c.frames.front());
      shown->setFrameSequence(c.frames);
      controller_->view()->setWindow(shown);
    }
    // Lines logged by creating the controller are left out of the comparison.
    const auto before = lines().size();

    const WindowDetails details = windowDetails();
    EXPECT_EQ(details.position.x, c.position.x);
    EXPECT_EQ(details.position.y, c.position.y);
    EXPECT_FALSE(details.handle.has_value());
    const std::vector<std::string> all = lines();
    const std::vector<std::string> logged(all.begin() + static_cast<long>(before), all.end());
    EXPECT_THAT(logged, ::testing::ElementsAre("position: Getting window position",
                                               "position: " + c.finalFrameLine,
                                               "position: " + c.positionLine));
    if (shown) {
      EXPECT_EQ(shown->frameReadings(), c.frameReadings);
    }
    controller_.reset();
  }
}

TEST_F(WindowDetailsTest, AWindowInPlaceTakesFourSamplesAndFourPauses) {
  makeController(std::make_shared<FakeClient>());
  auto window = std::make_shared<platform::Window>(CGRect{{250.5, 300}, {800, 600}});
  controller_->view()->setWindow(window);
  std::optional<WindowDetails> result;
  platform::TaskScope scope;
  auto flow = [](TestController* controller,
                 std::optional<WindowDetails>* out) -> platform::Task<> {
    *out = co_await controller->getWindowDetails();
  };
  scope.spawn(flow(controller_.get(), &result));
  // Lets the flow take its first sample and reach its first pause before the clock moves, so the
  // times below count from that sample.
  platform::RunLoop::main().runUntilIdle();
  // Four pauses of 16,666,666 ns make 66,666,664 ns. One nanosecond less must not be enough, which
  // shows that a pause also follows the fourth sample.
  runFor(std::chrono::nanoseconds(4 * 16'666'666 - 1));
  EXPECT_FALSE(result.has_value());
  runFor(std::chrono::nanoseconds(1));
  EXPECT_TRUE(result.has_value());
}

TEST(ScreenPositionTest, RoundsHalvesAwayFromZeroAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  // Converting a double outside the 32-bit range, or one that is not a number, to an integer is
  // undefined in C++, so such values have to be handled before the conversion.
  const std::vector<std::pair<double, std::int32_t>> cases{
      {2.5, 3},     {-2.5, -3},   {-0.5, -1},    {0.49, 0},
      {779.5, 780}, {1e12, kMax}, {-1e12, kMin}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(roundToInt32(value), expected);
  }
  // The plain sum would pass the maximum by 50, and signed overflow is undefined, so the result
  // stops at the limit.
  EXPECT_EQ(saturatingAdd(kMax - 50, 100), kMax);
  EXPECT_EQ(saturatingAdd(-5, 100), 95);
}

}  // namespace
}  // namespace autofill_extension::controller_testing

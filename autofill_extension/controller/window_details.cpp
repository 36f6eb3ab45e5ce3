// getWindowDetails: where the requesting window is, for the desktop application's prompt.

#include <chrono>
#include <optional>

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "autofill_extension/controller/screen_position.hpp"
#include "platform/appkit/geometry.hpp"
#include "platform/appkit/screen.hpp"

namespace autofill_extension {

namespace {

// Stands in for the main screen's height when there is no main screen, so that y can still be
// flipped.
constexpr double kScreenHeightWithoutScreen = 1440;
// One sixtieth of a second, rounded down.
constexpr std::chrono::nanoseconds kSamplePause{16'666'666};
constexpr int kMaximumSamples = 20;
// Counts repeats, not samples: a window that is still from the start needs four samples, one to
// set lastFrame and three equal to it, about 67 ms. A window that keeps moving is given up after
// 20 samples, about a third of a second.
constexpr int kEqualSamplesToSettle = 3;
// The core's position sits this far right of the window's corner.
constexpr std::int32_t kHorizontalOffset = 100;

bool isZero(const platform::CGRect& rect) {
  return platform::CGRectEqualToRect(rect, platform::CGRectZero);
}

}  // namespace

// A view without a window gives the zero rectangle, which the sampling loop does not accept as
// settled.
platform::CGRect CredentialProviderViewController::currentWindowFrame() {
  const auto window = view()->window();
  return window ? window->frame() : platform::CGRectZero;
}

platform::Task<WindowDetails> CredentialProviderViewController::getWindowDetails() {
  const std::optional<platform::Screen> screen = platform::Screen::mainScreen();
  const double screenHeight =
      screen ? platform::CGRectGetHeight(screen->frame()) : kScreenHeightWithoutScreen;
  log("position: Getting window position");

  platform::CGRect lastFrame = platform::CGRectZero;
  int equalSamples = 0;
  for (int sample = 0; sample < kMaximumSamples && equalSamples < kEqualSamplesToSettle;) {
    const platform::CGRect frame = currentWindowFrame();
    // lastFrame starts as zero, so without the second test a window that has not appeared yet
    // would count as settled.
    if (platform::CGRectEqualToRect(frame, lastFrame) && !isZero(frame)) {
      ++equalSamples;
    } else {
      equalSamples = 0;
      lastFrame = frame;
    }
    co_await platform::sleep(kSamplePause);
    ++sample;
  }

  // Read afresh after the last pause, so it may be newer than the last sample.
  const platform::CGRect finalFrame = currentWindowFrame();
  logDefault(logger_, "position: Final window frame: {}", platform::NSStringFromRect(finalFrame));
  // An origin of exactly (0, 0) is what a missing window gives. The mouse location uses the same
  // bottom-left origin, so the conversion below suits both.
  const bool useMouse = finalFrame.origin.x == 0 && finalFrame.origin.y == 0;
  const platform::CGPoint point = useMouse ? platform::Event::mouseLocation() : finalFrame.origin;
  const std::int32_t x = roundToInt32(point.x);
  // Flips the axis: on a screen 1440 points high, y = 400 becomes 1040.
  const std::int32_t y = roundToInt32(screenHeight - point.y);
  if (useMouse) {
    logDefault(logger_, "position: Using mouse position fallback: x={}, y={}", x, y);
  } else {
    logDefault(logger_, "position: Using window position: x={}, y={}", x, y);
  }
  // Only x is shifted: 250 becomes 350.
  co_return WindowDetails{Position{saturatingAdd(x, kHorizontalOffset), y}, std::nullopt};
}

}  // namespace autofill_extension

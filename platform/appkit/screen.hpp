#pragma once
// NSScreen and NSEvent's mouse location. On Linux there is no window server: the screen and the
// mouse are settings of the host process (the program that plays the system sets them, tests
// script them). Default: one main screen of 1920 x 1080 points at the origin, the mouse at (0, 0).
//
// Thread-safety: every function here is thread-safe.

#include <optional>

#include "platform/appkit/geometry.hpp"
#include "platform/export.hpp"

namespace platform {

class PLATFORM_EXPORT Screen {
 public:
  // NSScreen mainScreen: the screen with the key window, or nothing when there is no screen.
  static std::optional<Screen> mainScreen();
  CGRect frame() const { return frame_; }

  explicit Screen(CGRect frame) : frame_(frame) {}

 private:
  CGRect frame_;
};

struct PLATFORM_EXPORT Event {
  // NSEvent mouseLocation, in screen coordinates.
  static CGPoint mouseLocation();
};

// The host's display settings.
struct PLATFORM_EXPORT Display {
  // The main screen's frame, or nothing for a system without a screen.
  static void setMainScreenFrame(std::optional<CGRect> frame);
  static void setMouseLocation(CGPoint location);
};

}  // namespace platform

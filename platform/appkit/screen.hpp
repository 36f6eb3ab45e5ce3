#pragma once
// NSScreen and NSEvent's mouse location. On Linux the screen is a setting of the host process (the
// program that plays the system sets it, tests script it); the mouse is a setting too, and when
// none is set it is the X server's pointer wherever $DISPLAY reaches one, else (0, 0). Default:
// one main screen of 1920 x 1080 points at the origin, no mouse location set.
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
  // NSEvent mouseLocation, in screen coordinates (origin at the main screen's bottom-left corner):
  // the location set, else the X pointer (X's top-left origin turned over with the main screen's
  // height, 1440 without a main screen, as the controller turns it back), else (0, 0).
  static CGPoint mouseLocation();
};

// The host's display settings.
struct PLATFORM_EXPORT Display {
  // The main screen's frame, or nothing for a system without a screen.
  static void setMainScreenFrame(std::optional<CGRect> frame);
  static void setMouseLocation(CGPoint location);
  // No location set: the mouse is the X server's pointer again.
  static void clearMouseLocation();
};

}  // namespace platform

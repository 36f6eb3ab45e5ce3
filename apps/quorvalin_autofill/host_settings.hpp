#pragma once
// The settings the program, playing the system, gives the platform before the extension runs:
// the system version, the main screen, the window the extension's view is shown in and the mouse.
//
// The system always shows a provider's view in a sheet, so by default the view sits in a window
// centred on the main screen (on the default screen's area when there is none); --window places
// it elsewhere and --no-window leaves it windowless, when the controller falls back to the mouse.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/view.hpp"

namespace quorvalin_autofill {

struct HostSettings {
  std::string osVersion = "15.0";     // MAJOR[.MINOR[.PATCH]]
  std::optional<std::string> screen;  // WxH; absent: the platform's default screen
  std::optional<std::string> window;  // X,Y,W,H; absent: a sheet centred on the screen
  std::optional<std::string> mouse;   // X,Y
  bool noScreen = false;              // a system without a screen
  bool noWindow = false;              // the view has no window (excludes `window`)
};

// The size of the sheet the view is shown in by default, in points.
inline constexpr double kSheetWidth = 480;
inline constexpr double kSheetHeight = 360;

struct AppliedSettings {
  // The window the system shows the extension's view in; none with `noWindow`.
  std::shared_ptr<platform::Window> window;
};

// Checks every setting and, when all are well-formed, applies them to the platform. Returns the
// error text for the first malformed one, naming it, and changes nothing then.
std::optional<std::string> applyHostSettings(const HostSettings& settings,
                                             AppliedSettings& applied);

}  // namespace quorvalin_autofill

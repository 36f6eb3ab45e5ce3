#pragma once
// The settings the program, playing the system, gives the platform before the extension runs:
// the system version, the main screen, the requesting window and the mouse.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/view.hpp"

namespace quorvalin_autofill {

struct HostSettings {
  std::string osVersion = "15.0";     // MAJOR[.MINOR[.PATCH]]
  std::optional<std::string> screen;  // WxH; absent: the platform's default screen
  std::optional<std::string> window;  // X,Y,W,H; absent: the view has no window
  std::optional<std::string> mouse;   // X,Y
  bool noScreen = false;              // a system without a screen
};

struct AppliedSettings {
  // The window the system shows the extension's view in, if any.
  std::shared_ptr<platform::Window> window;
};

// Checks every setting and, when all are well-formed, applies them to the platform. Returns the
// error text for the first malformed one, naming it, and changes nothing then.
std::optional<std::string> applyHostSettings(const HostSettings& settings,
                                             AppliedSettings& applied);

}  // namespace quorvalin_autofill

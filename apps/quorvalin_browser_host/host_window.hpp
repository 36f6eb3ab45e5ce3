#pragma once
// The requesting browser window as the system would show the extension's view in it. The browser
// reports frames in screen pixels with the origin at the top left; the platform's screen
// coordinates have theirs at the bottom left of the main screen (one pixel per point here).

#include <memory>
#include <optional>

#include "apps/quorvalin_browser_host/request_message.hpp"
#include "platform/appkit/view.hpp"

namespace browser_host {

// Makes `screen`, when given, the main screen (it stays so for later requests, as a display
// does). Returns the window whose frame is `window` turned to bottom-left coordinates on the main
// screen, or null without a window (the controller then uses the mouse position).
// REQUIRES: the main thread.
std::shared_ptr<platform::Window> host_window(const std::optional<WindowFrame>& window,
                                              const std::optional<ScreenSize>& screen);

}  // namespace browser_host

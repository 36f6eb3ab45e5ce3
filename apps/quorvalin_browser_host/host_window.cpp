/*
 * Converts the browser's window frame from top-left to bottom-left screen coordinates, updating
 * the main screen first when its size is given.
 */
#include "apps/quorvalin_browser_host/host_window.hpp"

#include "platform/appkit/screen.hpp"

namespace browser_host {

namespace {

// The controller's own assumption for a system without a screen.
constexpr double kHeightWithoutScreen = 1440;

}  // namespace

std::shared_ptr<platform::Window> host_window(const std::optional<WindowFrame>& window,
                                              const std::optional<ScreenSize>& screen) {
  // Has to precede the mainScreen call below, so that the flip uses the reported height.
  if (screen) {
    platform::Display::setMainScreenFrame(
        platform::CGRect{{0, 0}, {screen->width, screen->height}});
  }
  if (!window) {
    return nullptr;
  }
  const auto main = platform::Screen::mainScreen();
  const double screen_height =
      main ? platform::CGRectGetHeight(main->frame()) : kHeightWithoutScreen;
  // On a screen 1080 high, a window at y 100 with height 600 has its bottom at 380.
  const double bottom = screen_height - window->y - window->height;
  return std::make_shared<platform::Window>(
      platform::CGRect{{window->x, bottom}, {window->width, window->height}});
}

}  // namespace browser_host

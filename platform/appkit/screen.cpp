#include "platform/appkit/screen.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <xcb/xcb.h>

#include "platform/mutex.hpp"

namespace platform {
namespace {

// The host's display: the process-wide stand-in for the window server.
struct DisplayState {
  platform::Mutex mutex;
  std::optional<CGRect> main_screen_frame GUARDED_BY(mutex) = CGRect{{0, 0}, {1920, 1080}};
  std::optional<CGPoint> mouse_location GUARDED_BY(mutex);
};

// The controller's own assumption for a system without a screen.
constexpr double kHeightWithoutScreen = 1440;

// The X pointer on the root window of $DISPLAY's screen (top-left origin), or nothing without a
// reachable X server. One short connection per call: the mouse is read once per request at most.
std::optional<CGPoint> x_pointer() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return std::nullopt;
  }
  int screen_number = 0;
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(name, &screen_number), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get()) != 0) {
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem == 0) {
    return std::nullopt;
  }
  const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
      xcb_query_pointer_reply(connection.get(),
                              xcb_query_pointer(connection.get(), screens.data->root), nullptr),
      &std::free);
  if (!pointer) {
    return std::nullopt;
  }
  return CGPoint{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

DisplayState& display() {
  // Built on first use, and once even when several threads arrive together.
  static DisplayState state;
  return state;
}

}  // namespace

std::optional<Screen> Screen::mainScreen() {
  auto& state = display();
  platform::MutexLock lock(state.mutex);
  if (!state.main_screen_frame) {
    return std::nullopt;
  }
  return Screen(*state.main_screen_frame);
}

CGPoint Event::mouseLocation() {
  auto& state = display();
  double screen_height = kHeightWithoutScreen;
  {
    platform::MutexLock lock(state.mutex);
    if (state.mouse_location) {
      return *state.mouse_location;
    }
    if (state.main_screen_frame) {
      screen_height = CGRectGetHeight(*state.main_screen_frame);
    }
  }
  if (const auto pointer = x_pointer()) {
    return {pointer->x, screen_height - pointer->y};
  }
  return {0, 0};
}

void Display::setMainScreenFrame(std::optional<CGRect> frame) {
  auto& state = display();
  platform::MutexLock lock(state.mutex);
  state.main_screen_frame = frame;
}

void Display::setMouseLocation(CGPoint location) {
  auto& state = display();
  platform::MutexLock lock(state.mutex);
  state.mouse_location = location;
}

void Display::clearMouseLocation() {
  auto& state = display();
  platform::MutexLock lock(state.mutex);
  state.mouse_location.reset();
}

}  // namespace platform

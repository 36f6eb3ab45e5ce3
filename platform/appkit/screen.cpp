/*
 * Keeps the screen frame and mouse position in one process-wide state behind a mutex. Display
 * writes them, while Screen and Event read them. Values are copied under the lock, so a Screen
 * keeps the frame it was made with after the setting changes.
 */
#include "platform/appkit/screen.hpp"

#include <mutex>

namespace platform {
namespace {

// The host's display: the process-wide stand-in for the window server.
struct DisplayState {
  std::mutex mutex;
  std::optional<CGRect> main_screen_frame = CGRect{{0, 0}, {1920, 1080}};
  CGPoint mouse_location;
};

DisplayState& display() {
  // Built on first use, and once even when several threads arrive together.
  static DisplayState state;
  return state;
}

}  // namespace

std::optional<Screen> Screen::mainScreen() {
  auto& state = display();
  std::lock_guard lock(state.mutex);
  if (!state.main_screen_frame) {
    return std::nullopt;
  }
  return Screen(*state.main_screen_frame);
}

CGPoint Event::mouseLocation() {
  auto& state = display();
  std::lock_guard lock(state.mutex);
  return state.mouse_location;
}

void Display::setMainScreenFrame(std::optional<CGRect> frame) {
  auto& state = display();
  std::lock_guard lock(state.mutex);
  state.main_screen_frame = frame;
}

void Display::setMouseLocation(CGPoint location) {
  auto& state = display();
  std::lock_guard lock(state.mutex);
  state.mouse_location = location;
}

}  // namespace platform

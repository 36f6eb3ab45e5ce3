#pragma once
// The prompt's input guard: its buttons and keys take no input until it has been shown and
// focused for a moment, so that keys typed into another window just before the prompt appeared
// (or a click aimed at what was there) cannot answer it. Input during that moment is swallowed
// and starts the moment again; losing the focus closes the guard until the focus is back.
//
// A plain class with the time given by the caller, so that tests drive it without a clock.
// Not thread-safe: the window's thread owns it.

#include <chrono>
#include <optional>

namespace quorvalin_desktop {

class InputGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultDelay{500};

  explicit InputGuard(std::chrono::milliseconds delay = kDefaultDelay) : delay_(delay) {}

  // The window is shown and has the focus (again): the moment starts at `now`.
  void focused(Clock::time_point now) { open_at_ = now + delay_; }
  // The window lost the focus or was hidden: closed until `focused` is called again.
  void unfocused() { open_at_.reset(); }

  bool is_open(Clock::time_point now) const { return open_at_ && now >= *open_at_; }

  // A key press or a click at `now`: true when it may act; false when it must be swallowed, in
  // which case the moment starts again from `now` (if the window has the focus).
  bool admit(Clock::time_point now) {
    if (is_open(now)) {
      return true;
    }
    if (open_at_) {
      open_at_ = now + delay_;
    }
    return false;
  }

  // When the guard opens (to arm a timer that re-enables the buttons), or none while unfocused.
  std::optional<Clock::time_point> opens_at() const { return open_at_; }

 private:
  std::chrono::milliseconds delay_;
  std::optional<Clock::time_point> open_at_;
};

}  // namespace quorvalin_desktop

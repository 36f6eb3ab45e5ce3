#pragma once
// The desktop's real prompt: a Qt Widgets window on the X display (platform plugin xcb).
//
// Qt runs on a thread of the prompter's own, started when the prompter is made, so that the
// program's main thread and its server loop stay as they are: `ask` (the vault's thread),
// `cancel` and `window_state` (the server loop's) hand their work to that thread and wait for it.

#include <chrono>
#include <memory>

#include "apps/quorvalin_desktop/prompt/input_guard.hpp"
#include "apps/quorvalin_desktop/prompt/prompter.hpp"

namespace quorvalin_desktop {

struct WindowPrompterSettings {
  // How long a prompt must have been shown and focused before its buttons and keys act.
  std::chrono::milliseconds guard_delay = InputGuard::kDefaultDelay;
};

class WindowPrompter final : public Prompter {
 public:
  // The prompter on the display of $DISPLAY, or nullptr when there is none or the X server
  // cannot be reached.
  static std::unique_ptr<WindowPrompter> start(WindowPrompterSettings settings = {});
  // Refuses an open prompt, then stops Qt's thread.
  ~WindowPrompter() override;

  bool available() const override { return true; }
  PromptAnswer ask(const PromptRequest& request) override;
  void cancel(std::string_view context) override;
  PromptWindowState window_state() const override;

  // Whether the open prompt takes input now (its guard is open); false with none open. For
  // tests and benchmarks that answer the window as a user would, who waits for it.
  bool accepting_input() const;

  class Gui;

 private:
  explicit WindowPrompter(std::unique_ptr<Gui> gui);
  std::unique_ptr<Gui> gui_;
};

// The desktop's prompter: the window on the X display, or nullptr when no display can be reached.
std::unique_ptr<Prompter> make_window_prompter();

}  // namespace quorvalin_desktop

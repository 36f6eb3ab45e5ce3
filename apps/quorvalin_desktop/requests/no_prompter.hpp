#pragma once
// The prompter of a desktop that can show no prompt (no display, or no window toolkit built in):
// every request that needs the user fails at once (user_consent.hpp).

#include "apps/quorvalin_desktop/prompt/prompter.hpp"

namespace quorvalin_desktop {

class NoPrompter : public Prompter {
 public:
  bool available() const override { return false; }
  PromptAnswer ask(const PromptRequest&) override { return {}; }
  void cancel(std::string_view) override {}
  PromptWindowState window_state() const override { return {}; }
};

}  // namespace quorvalin_desktop

#pragma once
// A prompter that answers by a script instead of a window, for end-to-end tests and benchmarks
// (the option --test-prompts SPEC, or QV_DESKTOP_TEST_PROMPTS; off by default, refused without an
// explicit vault, never used by the demo). SPEC is one or more answers separated by ';': the n-th
// prompt takes the n-th answer, and the last one answers every prompt after it.
//
//   accept:PASSWORD     yes: types PASSWORD whenever a password is asked (setting up a new vault
//                       with it), chooses the first account
//   choose:N:PASSWORD   the same, choosing the N-th account (counted from 1)
//   cancel              no, as Cancel in the window
//   wait                answers nothing: the prompt stays open until its request is cancelled
//
// A password cannot hold ';'. Thread-safe, as the Prompter interface asks.

#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/quorvalin_desktop/prompt/prompter.hpp"
#include "platform/mutex.hpp"

namespace quorvalin_desktop {

class ScriptedPrompter : public Prompter {
 public:
  struct Step {
    enum class Kind { Accept, Cancel, Wait } kind = Kind::Accept;
    std::size_t account = 0;
    std::string password;
  };

  // The script, or what is wrong with `spec` (a sentence naming the bad answer).
  static std::variant<std::vector<Step>, std::string> parse(std::string_view spec);

  // REQUIRES: `steps` is not empty.
  explicit ScriptedPrompter(std::vector<Step> steps) : steps_(std::move(steps)) {}

  bool available() const override { return true; }
  PromptAnswer ask(const PromptRequest& request) override;
  void cancel(std::string_view context) override;
  // No window is ever shown.
  PromptWindowState window_state() const override { return {}; }

 private:
  std::vector<Step> steps_;
  platform::Mutex mutex_;
  std::size_t asked_ GUARDED_BY(mutex_) = 0;
  std::condition_variable cancelled_;
  // The contexts cancelled lately, also just before their prompt was asked.
  std::deque<std::string> cancels_ GUARDED_BY(mutex_);
};

}  // namespace quorvalin_desktop

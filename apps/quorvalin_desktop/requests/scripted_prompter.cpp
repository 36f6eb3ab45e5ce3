/*
 * Plays back a parsed list of answers in place of a user. Parsing splits the script and rejects it
 * whole at the first bad answer. Each prompt then takes the next step under the mutex, and a
 * waiting step sleeps on the condition variable until a cancel for its context is recorded.
 */
#include "apps/quorvalin_desktop/requests/scripted_prompter.hpp"

#include <algorithm>
#include <charconv>

namespace quorvalin_desktop {
namespace {

constexpr std::size_t kRememberedCancels = 64;

// Nothing is trimmed and an empty text matches no form, so a script that ends in ';' is refused.
std::optional<ScriptedPrompter::Step> parse_step(std::string_view text) {
  using Kind = ScriptedPrompter::Step::Kind;
  constexpr std::string_view kAccept = "accept:";
  constexpr std::string_view kChoose = "choose:";
  if (text == "cancel") {
    return ScriptedPrompter::Step{Kind::Cancel, 0, {}};
  }
  if (text == "wait") {
    return ScriptedPrompter::Step{Kind::Wait, 0, {}};
  }
  if (text.starts_with(kAccept)) {
    return ScriptedPrompter::Step{Kind::Accept, 0, std::string(text.substr(kAccept.size()))};
  }
  if (text.starts_with(kChoose)) {
    const std::string_view rest = text.substr(kChoose.size());
    const std::size_t colon = rest.find(':');
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The digits must run right up to the first colon. "2:a:b" gives number 2, stored as account
    // 1, with the password "a:b"; "2x:a", "0:a" and ":a" are refused. The missing colon is tested
    // first because `colon` is used as an offset afterwards.
    if (colon == std::string_view::npos || error != std::errc() || end != rest.data() + colon ||
        number == 0) {
      return std::nullopt;
    }
    return ScriptedPrompter::Step{Kind::Accept, number - 1, std::string(rest.substr(colon + 1))};
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<ScriptedPrompter::Step>, std::string> ScriptedPrompter::parse(
    std::string_view spec) {
  std::vector<Step> steps;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = spec.find(';', start);
    const std::string_view text =
        spec.substr(start, end == std::string_view::npos ? end : end - start);
    std::optional<Step> step = parse_step(text);
    if (!step) {
      return "the test prompts' answer '" + std::string(text) +
             "' is none of accept:PASSWORD, choose:N:PASSWORD, cancel, wait";
    }
    steps.push_back(std::move(*step));
    if (end == std::string_view::npos) {
      return steps;
    }
    start = end + 1;
  }
}

PromptAnswer ScriptedPrompter::ask(const PromptRequest& request) {
  platform::UniqueLock hold(mutex_);
  // With two steps, prompts take the indexes 0, 1, 1 and so on. An empty list would make size() -
  // 1 wrap round.
  const Step& step = steps_[std::min(asked_, steps_.size() - 1)];
  ++asked_;
  PromptAnswer answer;
  switch (step.kind) {
    case Step::Kind::Cancel:
      return answer;
    case Step::Kind::Wait:
      // Waiting releases the mutex, so cancel() can get in. The condition is tested before the
      // first sleep, so a cancel that came ahead of its prompt ends it at once.
      cancelled_.wait(hold.native(), [&] {
        mutex_.assert_held();
        return std::find(cancels_.begin(), cancels_.end(), request.context) != cancels_.end();
      });
      return answer;
    case Step::Kind::Accept:
      break;
  }
  answer.accepted = true;
  answer.account = step.account;
  if (request.ask_password || request.new_password) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(step.password.data());
    answer.password = SecretBytes(std::span(bytes, step.password.size()));
  }
  return answer;
}

void ScriptedPrompter::cancel(std::string_view context) {
  const platform::MutexLock hold(mutex_);
  // Recorded before the notify, so that a woken prompt finds its context. All are woken because
  // several may wait, each for its own context; the 65th entry pushes out the oldest.
  cancels_.emplace_back(context);
  if (cancels_.size() > kRememberedCancels) {
    cancels_.pop_front();
  }
  cancelled_.notify_all();
}

}  // namespace quorvalin_desktop

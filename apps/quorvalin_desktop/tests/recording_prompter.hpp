#pragma once
// A prompter for the request flow's tests: it records every prompt and every cancel and answers
// by a script (a list of answers, the last one repeated), like the user would.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apps/quorvalin_desktop/prompt/prompter.hpp"

namespace quorvalin_desktop {

class RecordingPrompter : public Prompter {
 public:
  struct Reply {
    bool accept = true;
    std::string password;
    std::size_t account = 0;
  };
  explicit RecordingPrompter(std::string password) : script{{true, std::move(password), 0}} {}

  bool available() const override { return true; }
  PromptAnswer ask(const PromptRequest& request) override {
    asked.push_back(request);
    if (while_open) {
      while_open(request);
    }
    const Reply& reply = script[std::min(asked.size() - 1, script.size() - 1)];
    PromptAnswer answer;
    answer.accepted = reply.accept;
    answer.account = reply.account;
    if (request.ask_password) {
      answer.password = SecretBytes(std::span(
          reinterpret_cast<const std::uint8_t*>(reply.password.data()), reply.password.size()));
    }
    return answer;
  }
  void cancel(std::string_view context) override {
    const std::lock_guard hold(mutex_);
    cancelled.emplace_back(context);
  }
  PromptWindowState window_state() const override { return window; }

  std::vector<Reply> script;
  std::vector<PromptRequest> asked;
  std::vector<std::string> cancelled;
  PromptWindowState window;
  // Runs while a prompt is open (as the server loop would, meanwhile).
  std::function<void(const PromptRequest&)> while_open;

 private:
  std::mutex mutex_;
};

}  // namespace quorvalin_desktop

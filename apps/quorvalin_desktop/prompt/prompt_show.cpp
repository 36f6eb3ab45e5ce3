// desktop_prompt_show: shows one of the desktop's prompts on $DISPLAY and prints its answer, for
// screenshots (scripts/screenshot-prompt) and for trying the window by hand. Not installed.
//
//   desktop_prompt_show create|sign-in|set-up|unlock [X Y]
//
// create: "Create a passkey for alice on login.example.com"; sign-in: three accounts and the
// master password; set-up: a registration on a new vault (a new master password, twice);
// unlock: the master password after a wrong one. Prints "accepted account=N password=B bytes"
// or "refused"; exits 0 either way, 2 on a bad command line, 1 without a display.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/quorvalin_desktop/prompt/window_prompter.hpp"

namespace {

using namespace quorvalin_desktop;

bool fill(std::string_view kind, PromptRequest& request) {
  request.rp_id = "login.example.com";
  request.user_name = "alice";
  if (kind == "create") {
    request.kind = PromptKind::CreatePasskey;
  } else if (kind == "sign-in") {
    request.kind = PromptKind::SignIn;
    request.accounts = {"alice", "alice.work", "bob"};
    request.ask_password = true;
  } else if (kind == "set-up") {
    request.kind = PromptKind::CreatePasskey;
    request.ask_password = true;
    request.new_password = true;
  } else if (kind == "unlock") {
    request.kind = PromptKind::Unlock;
    request.error = "The master password is wrong.";
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PromptRequest request;
  if ((argc != 2 && argc != 4) || !fill(argv[1], request)) {
    std::fprintf(stderr, "usage: desktop_prompt_show create|sign-in|set-up|unlock [X Y]\n");
    return 2;
  }
  request.context = "shown";
  request.top_left = {120, 90};
  if (argc == 4) {
    request.top_left = {std::atof(argv[2]), std::atof(argv[3])};
  }
  const auto prompter = WindowPrompter::start();
  if (!prompter) {
    std::fprintf(stderr, "desktop_prompt_show: no X display can be reached\n");
    return 1;
  }
  const PromptAnswer answer = prompter->ask(request);
  if (answer.accepted) {
    std::printf("accepted account=%zu password=%zu bytes\n", answer.account,
                answer.password.size());
  } else {
    std::printf("refused\n");
  }
  return 0;
}

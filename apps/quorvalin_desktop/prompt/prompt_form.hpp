#pragma once
// What a prompt asks and what its answer does, without a toolkit: the window (prompt_windows)
// lays out what this class says and hands it what the user entered. Unit-tested without a
// display.
//
// Not thread-safe; the window's thread owns it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/prompt/prompter.hpp"

namespace quorvalin_desktop {

// Where a prompt of `width` x `height` goes so that its top-left corner is as near `wanted` as
// the screen `screen` allows and the whole prompt is on it (top-left origin, in points). A prompt
// larger than the screen keeps its top-left corner on the screen's.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
struct PlacedPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PlacedPoint&) const = default;
};
PlacedPoint place_on_screen(ScreenPoint wanted, int width, int height, ScreenRect screen);

class PromptForm {
 public:
  explicit PromptForm(PromptRequest request);

  const PromptRequest& request() const { return request_; }

  // The sentence at the top: "Create a passkey for alice on login.example.com", "Sign in to
  // login.example.com as alice", "Sign in to login.example.com", "Unlock your vault".
  std::string heading() const;
  // The refused password's error (or none), shown above the fields.
  const std::string& error() const { return request_.error; }

  // Sign-in with several accounts: the user names to choose from, first one chosen.
  bool shows_accounts() const;
  const std::vector<std::string>& accounts() const { return request_.accounts; }

  // 0 (none asked), 1 (the master password) or 2 (a new one, twice, with a strength hint).
  int password_fields() const;
  std::string password_label() const;
  static constexpr std::string_view kRepeatLabel = "Repeat the password";

  std::string accept_text() const;
  static constexpr std::string_view kTitle = "Quorvalin";

  // Why the entered values cannot be accepted yet (the accept button stays disabled), or empty
  // when they can: a new password follows the vault's rules for one and is typed twice alike.
  std::string problem(std::string_view password, std::string_view repeated) const;
  // What the line under a new password says: the problem once both are typed, else the
  // vault's strength hint (empty before anything is typed).
  std::string new_password_hint(std::string_view password, std::string_view repeated) const;

  // The answer to an accepted prompt: the chosen account (SignIn) and the password, which the
  // answer owns from here on. REQUIRES: problem(...) is empty.
  PromptAnswer accept(std::size_t account, SecretBytes password) const;

 private:
  PromptRequest request_;
};

}  // namespace quorvalin_desktop

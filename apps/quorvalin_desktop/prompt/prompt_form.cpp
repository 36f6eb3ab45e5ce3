/*
 * Turns a PromptRequest into the texts, field count and checks that a prompt window lays out, and
 * turns the entered values back into a PromptAnswer. The request is fixed at construction, so
 * results depend only on it and on the arguments. password_fields decides which checks problem
 * makes, and accept relies on problem having returned an empty string for the same values. Placing
 * the prompt on the screen is separate arithmetic, done one axis at a time.
 */
#include "apps/quorvalin_desktop/prompt/prompt_form.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "apps/quorvalin_desktop/vault/master_password.hpp"

namespace quorvalin_desktop {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lower limit is applied last, so the screen's start wins when both limits cannot hold. On a
// screen starting at 0 and 1920 wide, a 380-wide prompt wanted at 1800 goes to 1540; a 2000-wide
// one gives last = -80 and goes to 0.
int clamp_axis(double wanted, int extent, int screen_start, int screen_extent) {
  const long rounded = std::lround(wanted);
  const long last = static_cast<long>(screen_start) + screen_extent - extent;
  return static_cast<int>(std::max<long>(screen_start, std::min(rounded, last)));
}

}  // namespace

PlacedPoint place_on_screen(ScreenPoint wanted, int width, int height, ScreenRect screen) {
  return {clamp_axis(wanted.x, width, screen.x, screen.width),
          clamp_axis(wanted.y, height, screen.y, screen.height)};
}

PromptForm::PromptForm(PromptRequest request) : request_(std::move(request)) {}

std::string PromptForm::heading() const {
  switch (request_.kind) {
    case PromptKind::CreatePasskey:
      return "Create a passkey for " + request_.user_name + " on " + request_.rp_id;
    case PromptKind::SignIn:
      if (request_.accounts.size() == 1) {
        return "Sign in to " + request_.rp_id + " as " + request_.accounts.front();
      }
      return "Sign in to " + request_.rp_id;
    case PromptKind::Unlock:
      return request_.new_password ? "Choose a master password for your vault"
                                   : "Unlock your vault";
  }
  return "";
}

bool PromptForm::shows_accounts() const {
  return request_.kind == PromptKind::SignIn && request_.accounts.size() > 1;
}

// new_password wins over the other conditions, whatever the kind. Unlock asks for a password even
// when ask_password is false.
int PromptForm::password_fields() const {
  if (request_.new_password) {
    return 2;
  }
  return request_.ask_password || request_.kind == PromptKind::Unlock ? 1 : 0;
}

std::string PromptForm::password_label() const {
  return request_.new_password ? "New master password" : "Master password";
}

std::string PromptForm::accept_text() const {
  switch (request_.kind) {
    case PromptKind::CreatePasskey:
      return "Create";
    case PromptKind::SignIn:
      return "Sign in";
    case PromptKind::Unlock:
      return "Unlock";
  }
  return "OK";
}

std::string PromptForm::problem(std::string_view password, std::string_view repeated) const {
  const int fields = password_fields();
  if (fields == 1 && password.empty()) {
    return "Enter the master password.";
  }
  if (fields == 2 && password.empty()) {
    return "Choose a master password.";
  }
  if (fields == 2) {
    if (std::optional<std::string> problem = new_password_problem(bytes_of(password))) {
      return *problem;
    }
    if (password != repeated) {
      return "The two passwords differ.";
    }
  }
  return "";
}

std::string PromptForm::new_password_hint(std::string_view password,
                                          std::string_view repeated) const {
  if (password.empty()) {
    return "";
  }
  // Until the second field has text, a mismatch is not reported and the strength hint stays.
  if (!repeated.empty()) {
    if (std::string why = problem(password, repeated); !why.empty()) {
      return why;
    }
  }
  return strength_hint(bytes_of(password));
}

PromptAnswer PromptForm::accept(std::size_t account, SecretBytes password) const {
  PromptAnswer answer;
  answer.accepted = true;
  // An index past the end becomes the last account: with three accounts, 7 gives 2. The
  // subtraction cannot wrap, since shows_accounts requires at least two entries.
  answer.account = shows_accounts() ? std::min(account, request_.accounts.size() - 1) : 0;
  if (password_fields() > 0) {
    answer.password = std::move(password);
  }
  return answer;
}

}  // namespace quorvalin_desktop

#include "apps/quorvalin_desktop/prompt/prompt_form.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace quorvalin_desktop {

namespace {

constexpr std::size_t kStrongLength = 16;
constexpr std::size_t kGoodLength = 12;
constexpr std::size_t kFairLength = 10;

int character_classes(std::string_view text) {
  bool lower = false, upper = false, digit = false, other = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    lower |= std::islower(u) != 0;
    upper |= std::isupper(u) != 0;
    digit |= std::isdigit(u) != 0;
    other |= std::isalnum(u) == 0;
  }
  return int{lower} + int{upper} + int{digit} + int{other};
}

// Counts characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

int clamp_axis(double wanted, int extent, int screen_start, int screen_extent) {
  const long rounded = std::lround(wanted);
  const long last = static_cast<long>(screen_start) + screen_extent - extent;
  return static_cast<int>(std::max<long>(screen_start, std::min(rounded, last)));
}

}  // namespace

std::string password_strength_hint(std::string_view password) {
  if (password.empty()) {
    return "";
  }
  const std::size_t length = character_count(password);
  const int classes = character_classes(password);
  if (length >= kStrongLength || (length >= kGoodLength && classes >= 3)) {
    return "Strength: strong";
  }
  if (length >= kFairLength || (length >= 8 && classes >= 3)) {
    return "Strength: fair, a longer one is safer";
  }
  return "Strength: weak, use 12 or more characters";
}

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
  if (fields == 2 && password != repeated) {
    return "The two passwords differ.";
  }
  return "";
}

PromptAnswer PromptForm::accept(std::size_t account, SecretBytes password) const {
  PromptAnswer answer;
  answer.accepted = true;
  answer.account = shows_accounts() ? std::min(account, request_.accounts.size() - 1) : 0;
  if (password_fields() > 0) {
    answer.password = std::move(password);
  }
  return answer;
}

}  // namespace quorvalin_desktop

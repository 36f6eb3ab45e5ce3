#pragma once
// What the desktop asks its user, and the seam between the request flow that decides when to ask
// and the window that asks.
//
// The request flow (requests/) fills a PromptRequest and waits in `ask` on the vault's thread;
// the window (a toolkit implementation) or a scripted answerer for tests (an option that is off
// by default) gives the answer. Only one prompt is open at a time: the vault's thread works on one
// request at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

enum class PromptKind {
  CreatePasskey,  // "Create a passkey for alice on login.example.com"
  SignIn,         // the site and, when several credentials match, the accounts to choose from
  Unlock,         // only the master password (e.g. set-up or unlock from a terminal)
};

// A point on the screen in points, origin at the screen's top-left corner.
struct ScreenPoint {
  double x = 0;
  double y = 0;
};

struct PromptRequest {
  PromptKind kind = PromptKind::SignIn;
  // The request's context, so that its cancellation finds the prompt.
  std::string context;
  std::string rp_id;
  // CreatePasskey: the new credential's user name.
  std::string user_name;
  // SignIn: the user names to choose from, in the order the answer's `account` indexes.
  std::vector<std::string> accounts;
  // Ask for the master password (the vault is locked, or the request asks for user verification).
  bool ask_password = false;
  // The vault has no master password yet: ask for a new one twice, with a strength hint.
  bool new_password = false;
  // Shown above the fields after a refused password ("The master password is wrong.").
  std::string error;
  // Where the prompt's top-left corner goes; the window moves it so the whole prompt is on screen.
  ScreenPoint top_left;
};

struct PromptAnswer {
  bool accepted = false;
  // SignIn: index into PromptRequest::accounts of the chosen account.
  std::size_t account = 0;
  // The typed master password (UTF-8), empty unless one was asked for. Wiped when released.
  SecretBytes password;
};

// What `windowHandle` answers: the open prompt's state, or none (not visible, not focused, an
// empty handle).
struct PromptWindowState {
  bool visible = false;
  bool focused = false;
  std::vector<std::uint8_t> handle;  // the toolkit's native window id, little-endian bytes
};

// Thread-safe: `ask` runs on the vault's thread while `cancel` and `window_state` are called from
// the server loop's.
class Prompter {
 public:
  virtual ~Prompter() = default;

  // Whether a prompt can be shown at all (false without a display). A request that needs a prompt
  // where none can be shown fails at once.
  virtual bool available() const = 0;

  // Shows the prompt and blocks until the user answers it, refuses it (Cancel, closing the
  // window) or `cancel` is called for its context; the last three answer `accepted = false`.
  virtual PromptAnswer ask(const PromptRequest& request) = 0;

  // Ends the open prompt of `context`, if any, as refused; it closes within 100 ms.
  virtual void cancel(std::string_view context) = 0;

  virtual PromptWindowState window_state() const = 0;
};

}  // namespace quorvalin_desktop

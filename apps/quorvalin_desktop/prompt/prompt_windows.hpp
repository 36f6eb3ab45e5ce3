#pragma once
// The desktop's prompt windows (Qt Widgets), one small class per kind of prompt: creating a
// passkey, signing in (with the account to choose when several match), unlocking the vault.
// Each lays out what its PromptForm says in a QFormLayout with a QDialogButtonBox, places itself
// with its top-left corner at the request's point (moved so that it is wholly on the screen),
// and takes no input until its InputGuard opens.
//
// Thread: Qt's GUI thread only.

#include <QDialog>
#include <functional>
#include <memory>

#include "apps/quorvalin_desktop/prompt/input_guard.hpp"
#include "apps/quorvalin_desktop/prompt/prompt_form.hpp"

class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvalin_desktop {

class PromptWindow : public QDialog {
 public:
  // Called once, with the answer, when the window is answered, refused or closed.
  using Finished = std::function<void(PromptAnswer)>;

  // The window for `form`'s kind of prompt.
  static std::unique_ptr<PromptWindow> create(PromptForm form, Finished finished,
                                              std::chrono::milliseconds guard_delay);
  ~PromptWindow() override;

  const PromptForm& form() const { return form_; }
  // Sizes, places, shows, raises and focuses the window.
  void present();
  // Whether buttons and keys act now (the input guard is open).
  bool accepting_input() const;
  // Called on show, hide and focus changes (to keep the prompter's window state).
  void set_state_listener(std::function<void()> listener) { state_listener_ = std::move(listener); }

 protected:
  PromptWindow(PromptForm form, Finished finished, std::chrono::milliseconds guard_delay);
  QFormLayout* rows() { return rows_; }
  // Adds the password rows the form asks for, then the buttons; called last by each subclass.
  void add_password_and_buttons();
  virtual std::size_t chosen_account() const { return 0; }

  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void update_accept_button();
  void notify_state();

  PromptForm form_;
  Finished finished_;
  InputGuard guard_;
  std::function<void()> state_listener_;
  QFormLayout* rows_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* repeated_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* accept_ = nullptr;
  bool answered_ = false;
};

class CreatePasskeyWindow final : public PromptWindow {
 public:
  CreatePasskeyWindow(PromptForm form, Finished finished, std::chrono::milliseconds guard_delay);
};

class SignInWindow final : public PromptWindow {
 public:
  SignInWindow(PromptForm form, Finished finished, std::chrono::milliseconds guard_delay);

 protected:
  std::size_t chosen_account() const override;

 private:
  QListWidget* accounts_ = nullptr;
};

class UnlockWindow final : public PromptWindow {
 public:
  UnlockWindow(PromptForm form, Finished finished, std::chrono::milliseconds guard_delay);
};

}  // namespace quorvalin_desktop

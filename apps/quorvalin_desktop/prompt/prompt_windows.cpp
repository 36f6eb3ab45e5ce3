/*
 * Builds the Qt dialogs for the three kinds of prompt and carries the user's input to a single
 * answer. The base constructor adds the heading and error, then the subclass adds its own rows and
 * finally the password fields and buttons. Edits re-run the form's checks to enable the accept
 * button, while an application-wide event filter holds back keys and clicks until the input guard
 * opens. Accepting, cancelling and closing all end in done, which takes the password out of its
 * field, wipes what is left and calls the finished callback.
 */
#include "apps/quorvalin_desktop/prompt/prompt_windows.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include <string.h>

namespace quorvalin_desktop {

namespace {

constexpr int kMinimumWidth = 380;

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Takes the typed text out of a password field: its UTF-8 bytes for the answer, then the field's
// own buffer (shared with the QString `text()` returns) and the conversion wiped, the field
// emptied. Qt may have left earlier copies while the text was being edited; what it holds now
// is gone.
SecretBytes take_password(QLineEdit* field) {
  if (field == nullptr) {
    return {};
  }
  // constData does not detach, so the wipe below writes into the buffer shared with the field; a
  // detaching call such as data() would wipe a private copy instead. The field is cleared only
  // afterwards, because clearing first would let go of the buffer unwiped.
  QString typed = field->text();
  QByteArray utf8 = typed.toUtf8();
  SecretBytes bytes(std::span(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                              static_cast<std::size_t>(utf8.size())));
  ::explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
  ::explicit_bzero(const_cast<QChar*>(typed.constData()),
                   static_cast<std::size_t>(typed.size()) * sizeof(QChar));
  field->clear();
  return bytes;
}

// A field the form did not ask for reads as empty, so problem can be called the same way for zero,
// one or two fields.
std::string utf8_of(const QLineEdit* field) {
  return field == nullptr ? std::string() : field->text().toStdString();
}

// Only keys and mouse buttons are held back; painting, focus and activation events must get
// through, or the guard could never open.
bool is_guarded_input(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The kind is read before the form is moved from. Unlock leaves the switch to share the final
// return, which also covers a value outside the enumeration.
std::unique_ptr<PromptWindow> PromptWindow::create(PromptForm form, Finished finished,
                                                   std::chrono::milliseconds guard_delay) {
  switch (form.request().kind) {
    case PromptKind::CreatePasskey:
      return std::make_unique<CreatePasskeyWindow>(std::move(form), std::move(finished),
                                                   guard_delay);
    case PromptKind::SignIn:
      return std::make_unique<SignInWindow>(std::move(form), std::move(finished), guard_delay);
    case PromptKind::Unlock:
      break;
  }
  return std::make_unique<UnlockWindow>(std::move(form), std::move(finished), guard_delay);
}

PromptWindow::PromptWindow(PromptForm form, Finished finished,
                           std::chrono::milliseconds guard_delay)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint),
      form_(std::move(form)),
      finished_(std::move(finished)),
      guard_(guard_delay) {
  setWindowTitle(text(PromptForm::kTitle));
  setMinimumWidth(kMinimumWidth);
  rows_ = new QFormLayout(this);
  auto* heading = new QLabel(text(form_.heading()), this);
  heading->setWordWrap(true);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  rows_->addRow(heading);
  if (!form_.error().empty()) {
    auto* error = new QLabel(text(form_.error()), this);
    error->setWordWrap(true);
    error->setStyleSheet("color: #b00020");
    rows_->addRow(error);
  }
  // Every input event of the application passes here first: those aimed at this window are
  // swallowed while the guard is closed.
  qApp->installEventFilter(this);
}

// The fields are child widgets, deleted later by the QWidget destructor, so they can still be
// wiped here. This covers a window destroyed without an answer; after done they are already empty.
PromptWindow::~PromptWindow() {
  qApp->removeEventFilter(this);
  take_password(password_);
  take_password(repeated_);
}

void PromptWindow::add_password_and_buttons() {
  const int fields = form_.password_fields();
  if (fields >= 1) {
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    rows_->addRow(text(form_.password_label()), password_);
    connect(password_, &QLineEdit::textChanged, this, [this] { update_accept_button(); });
  }
  if (fields == 2) {
    repeated_ = new QLineEdit(this);
    repeated_->setEchoMode(QLineEdit::Password);
    rows_->addRow(text(PromptForm::kRepeatLabel), repeated_);
    connect(repeated_, &QLineEdit::textChanged, this, [this] { update_accept_button(); });
    hint_ = new QLabel(this);
    rows_->addRow(hint_);
  }
  auto* buttons = new QDialogButtonBox(this);
  accept_ = buttons->addButton(text(form_.accept_text()), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  accept_->setDefault(true);
  // A window of its own on the X server, named after its text, so that a script that answers the
  // prompt as a user would finds the button to click (xdotool search --name).
  accept_->setAttribute(Qt::WA_NativeWindow);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  rows_->addRow(buttons);
  // Sets the initial state, and must come after accept_ is assigned because update_accept_button
  // uses it unchecked. With no password fields the button starts enabled, otherwise disabled.
  update_accept_button();
}

// The size has to be settled first, since placement uses width() and height().
void PromptWindow::present() {
  adjustSize();
  const ScreenPoint wanted = form_.request().top_left;
  QScreen* screen = QGuiApplication::screenAt(
      QPoint(static_cast<int>(std::lround(wanted.x)), static_cast<int>(std::lround(wanted.y))));
  // No screen contains the wanted point, so the prompt is moved onto the primary one.
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const PlacedPoint at = place_on_screen(wanted, width(), height(),
                                           {area.x(), area.y(), area.width(), area.height()});
    move(at.x, at.y);
  }
  show();
  // The button's native window is looked up after show(), once it has been created; without one
  // there is nothing to title.
  if (QWindow* button = accept_->windowHandle()) {
    button->setTitle(text(form_.accept_text()));
  }
  if (form_.password_fields() == 0 && !form_.shows_accounts()) {
    // Shown, a dialog focuses its first button (Cancel here); Return should accept.
    accept_->setFocus();
  }
  raise();
  activateWindow();
}

bool PromptWindow::accepting_input() const {
  return guard_.is_open(InputGuard::Clock::now());
}

void PromptWindow::update_accept_button() {
  const std::string password = utf8_of(password_);
  const std::string problem = form_.problem(password, utf8_of(repeated_));
  if (hint_ != nullptr) {
    hint_->setText(text(form_.new_password_hint(password, utf8_of(repeated_))));
  }
  // Enabled by the entered values only: the guard swallows input instead, so that the button
  // can hold the focus from the start.
  accept_->setEnabled(problem.empty());
}

void PromptWindow::notify_state() {
  if (state_listener_) {
    state_listener_();
  }
}

// The guard changes before the listener runs, so a listener that calls accepting_input sees the
// new state. Show only notifies: the delay starts at activation, not when the window appears. Each
// event still goes on to QDialog.
bool PromptWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      guard_.focused(InputGuard::Clock::now());
      notify_state();
      break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
      guard_.unfocused();
      notify_state();
      break;
    case QEvent::Show:
      notify_state();
      break;
    default:
      break;
  }
  return QDialog::event(event);
}

// Returning true stops the event. The filter sits on the application, so it also sees events for
// other windows and for objects that are not widgets; those pass untouched.
bool PromptWindow::eventFilter(QObject* watched, QEvent* event) {
  if (!is_guarded_input(event->type())) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) {
    return false;
  }
  const auto now = InputGuard::Clock::now();
  switch (event->type()) {
    // Releases and shortcuts are swallowed while the guard is closed but do not restart the delay.
    // With a 500 ms delay and focus at 0, a press at 300 moves the opening to 800, and its release
    // at 350 leaves it there.
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Shortcut:
      return !guard_.is_open(now);
    case QEvent::ShortcutOverride:
      // Accepted, the key reaches the widget as a key press (swallowed below) rather than
      // triggering a button's shortcut.
      if (guard_.is_open(now)) {
        return false;
      }
      event->accept();
      return true;
    default:
      break;
  }
  // Only key presses, mouse presses and double clicks get here, and each one that is refused
  // restarts the delay.
  return !guard_.admit(now);
}

// answered_ is set before anything else, so a repeated or nested call cannot report a second
// answer. The values are checked again here, before the fields are emptied, and an accept with a
// problem left is reported as refused. The callback must not delete the window, because
// QDialog::done still runs on it afterwards.
void PromptWindow::done(int result) {
  if (!answered_) {
    answered_ = true;
    PromptAnswer answer;
    const std::string problem = form_.problem(utf8_of(password_), utf8_of(repeated_));
    if (result == QDialog::Accepted && problem.empty()) {
      answer = form_.accept(chosen_account(), take_password(password_));
    }
    // Wipes a password that was refused or invalid; after an accept the first field is already
    // empty, but the repeated one still holds its text.
    take_password(password_);
    take_password(repeated_);
    if (finished_) {
      finished_(std::move(answer));
    }
  }
  QDialog::done(result);
}

CreatePasskeyWindow::CreatePasskeyWindow(PromptForm form, Finished finished,
                                         std::chrono::milliseconds guard_delay)
    : PromptWindow(std::move(form), std::move(finished), guard_delay) {
  add_password_and_buttons();
}

SignInWindow::SignInWindow(PromptForm form, Finished finished,
                           std::chrono::milliseconds guard_delay)
    : PromptWindow(std::move(form), std::move(finished), guard_delay) {
  // The parameter `form` has been moved from and hides the accessor, hence this->form().
  if (this->form().shows_accounts()) {
    accounts_ = new QListWidget(this);
    for (const std::string& account : this->form().accounts()) {
      accounts_->addItem(text(account));
    }
    accounts_->setCurrentRow(0);
    // At most five rows are visible and the rest scroll. With 18-pixel rows and a 1-pixel frame,
    // three accounts give 56 pixels and eight give 92.
    const int shown = std::min<int>(accounts_->count(), 5);
    accounts_->setFixedHeight(accounts_->sizeHintForRow(0) * shown + 2 * accounts_->frameWidth());
    rows()->addRow("Account", accounts_);
  }
  add_password_and_buttons();
}

// currentRow is -1 when no row is current; that counts as the first account.
std::size_t SignInWindow::chosen_account() const {
  return accounts_ == nullptr ? 0 : static_cast<std::size_t>(std::max(accounts_->currentRow(), 0));
}

UnlockWindow::UnlockWindow(PromptForm form, Finished finished,
                           std::chrono::milliseconds guard_delay)
    : PromptWindow(std::move(form), std::move(finished), guard_delay) {
  add_password_and_buttons();
}

}  // namespace quorvalin_desktop

#include "apps/quorvalin_desktop/prompt/window_prompter.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"
#include "apps/quorvalin_desktop/prompt/prompt_windows.hpp"
#include "platform/mutex.hpp"

namespace quorvalin_desktop {

namespace {

// Whether $DISPLAY names an X server that accepts us: Qt's xcb plugin ends the process when it
// cannot connect, so the prompter is only made after this.
bool display_reachable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return false;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

// The platform's style with one change: dialog buttons in one order everywhere, Cancel first and
// the prompt's action at the right edge, so that a user (and a script) finds it in one place.
class PromptStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == QStyle::SH_DialogButtonLayout) {
      return QDialogButtonBox::GnomeLayout;
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// Qt's own warnings (a missing runtime directory, an X error) go to the desktop's log, not to
// whatever standard error the desktop was started with; its debug lines nowhere.
void log_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) {
    return;
  }
  const std::string line = "Prompt window (Qt): " + message.toStdString();
  if (type == QtWarningMsg) {
    log_line(line);
  } else {
    log_error(line);
  }
}

std::vector<std::uint8_t> little_endian(std::uint32_t id) {
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
}

}  // namespace

// Qt's thread: the QApplication, the open window, and a queue of work from the other threads
// (woken through an eventfd, so that every hand-over goes through this class's own mutex).
class WindowPrompter::Gui {
 public:
  explicit Gui(WindowPrompterSettings settings) : settings_(settings) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
      throw std::runtime_error("eventfd failed");
    }
    thread_ = std::thread([this] { run(); });
  }

  ~Gui() {
    post([this] { stop(); });
    thread_.join();
    ::close(wake_);
  }

  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // Runs `task` on Qt's thread; false (and `task` dropped) once that thread has ended.
  bool post(std::function<void()> task) {
    {
      platform::MutexLock lock(mutex_);
      if (ended_) {
        return false;
      }
      tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    return true;
  }

  // Runs `task` on Qt's thread and returns its result; `fallback` once that thread has ended.
  template <class T>
  T call(std::function<T()> task, T fallback) {
    auto result = std::make_shared<std::promise<T>>();
    std::future<T> future = result->get_future();
    if (!post([task = std::move(task), result] { result->set_value(task()); })) {
      return fallback;
    }
    try {
      return future.get();
    } catch (const std::future_error&) {
      return fallback;  // the thread ended before it ran the task
    }
  }

  // Qt's thread: shows the prompt for `request`; `finished` gets its answer.
  void open(const PromptRequest& request, PromptWindow::Finished finished) {
    if (const auto early = std::find(early_cancels_.begin(), early_cancels_.end(), request.context);
        early != early_cancels_.end()) {
      early_cancels_.erase(early);
      finished(PromptAnswer{});  // its request was cancelled before it could be shown
      return;
    }
    if (open_) {
      open_->reject();  // one prompt at a time: the older one is refused
    }
    auto window = PromptWindow::create(
        PromptForm(request),
        [this, finished = std::move(finished)](PromptAnswer answer) {
          closed();
          finished(std::move(answer));
        },
        settings_.guard_delay);
    window->set_state_listener([this] { publish_state(); });
    open_ = std::move(window);
    open_->present();
    publish_state();
  }

  // Qt's thread: refuses the open prompt if it belongs to `context`, else remembers the cancel:
  // the server loop's cancel can overtake the vault thread's ask of the same request.
  void cancel(const std::string& context) {
    if (open_ && open_->form().request().context == context) {
      open_->reject();
      return;
    }
    early_cancels_.push_back(context);
    if (early_cancels_.size() > kRememberedCancels) {
      early_cancels_.pop_front();
    }
  }

  bool accepting_input() const { return open_ && open_->accepting_input(); }

  PromptWindowState state() const {
    platform::MutexLock lock(mutex_);
    return state_;
  }

 private:
  void run() {
    int argc = static_cast<int>(arguments_.size());
    std::vector<char*> argv;
    for (std::string& argument : arguments_) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    qInstallMessageHandler(log_qt_message);
    QApplication application(argc, argv.data());
    application.setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new PromptStyle);  // the application owns its style
    QSocketNotifier notifier(wake_, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [this] { run_tasks(); });
    run_tasks();  // whatever was posted before the notifier existed
    application.exec();
    if (open_) {
      open_->reject();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::MutexLock lock(mutex_);
    ended_ = true;
    tasks_.clear();  // their promises break: the callers get their fallback
  }

  void run_tasks() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
      platform::MutexLock lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
      task();
    }
  }

  void stop() {
    if (open_) {
      open_->reject();
    }
    QCoreApplication::quit();
  }

  // The open window answered: it is deleted once its own event handling is done.
  void closed() {
    if (open_) {
      open_.release()->deleteLater();
    }
    platform::MutexLock lock(mutex_);
    state_ = {};
  }

  void publish_state() {
    PromptWindowState state;
    if (open_ && open_->isVisible()) {
      state.visible = true;
      state.focused = open_->isActiveWindow();
      state.handle = little_endian(static_cast<std::uint32_t>(open_->winId()));
    }
    platform::MutexLock lock(mutex_);
    state_ = std::move(state);
  }

  const WindowPrompterSettings settings_;
  // The X platform plugin, whatever QT_QPA_PLATFORM says: placement and the pointer are X's.
  std::vector<std::string> arguments_{"quorvalin-desktop", "-platform", "xcb"};
  int wake_ = -1;
  std::thread thread_;
  static constexpr std::size_t kRememberedCancels = 64;
  std::unique_ptr<PromptWindow> open_;     // Qt's thread only
  std::deque<std::string> early_cancels_;  // Qt's thread only

  mutable platform::Mutex mutex_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  bool ended_ GUARDED_BY(mutex_) = false;
  PromptWindowState state_ GUARDED_BY(mutex_);
};

std::unique_ptr<WindowPrompter> WindowPrompter::start(WindowPrompterSettings settings) {
  if (!display_reachable()) {
    return nullptr;
  }
  return std::unique_ptr<WindowPrompter>(new WindowPrompter(std::make_unique<Gui>(settings)));
}

WindowPrompter::WindowPrompter(std::unique_ptr<Gui> gui) : gui_(std::move(gui)) {}

WindowPrompter::~WindowPrompter() = default;

PromptAnswer WindowPrompter::ask(const PromptRequest& request) {
  auto answered = std::make_shared<std::promise<PromptAnswer>>();
  std::future<PromptAnswer> answer = answered->get_future();
  Gui* gui = gui_.get();
  const bool posted = gui->post([gui, request, answered] {
    gui->open(request, [answered](PromptAnswer given) { answered->set_value(std::move(given)); });
  });
  if (!posted) {
    return {};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return {};  // Qt's thread ended first: refused
  }
}

void WindowPrompter::cancel(std::string_view context) {
  Gui* gui = gui_.get();
  gui->post([gui, context = std::string(context)] { gui->cancel(context); });
}

PromptWindowState WindowPrompter::window_state() const {
  return gui_->state();
}

bool WindowPrompter::accepting_input() const {
  Gui* gui = gui_.get();
  return gui->call<bool>([gui] { return gui->accepting_input(); }, false);
}

std::unique_ptr<Prompter> make_window_prompter() {
  std::unique_ptr<Prompter> prompter = WindowPrompter::start();
  log_line(prompter ? "Prompts: windows on the X display" : "Prompts: no X display can be reached");
  return prompter;
}

}  // namespace quorvalin_desktop

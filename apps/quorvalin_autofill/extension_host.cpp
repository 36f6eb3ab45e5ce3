#include "apps/quorvalin_autofill/extension_host.hpp"

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "platform/appkit/view_controller.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/timer.hpp"

namespace quorvalin_autofill {

namespace {

// The request's own time-out (600 s) ends it first; this limit only guards the host itself.
constexpr std::chrono::minutes kHostLimit{15};

// Shows, once a second after the first, how long the request has waited, on the same terminal
// line; clears the line when it goes. Does nothing when standard error is not a terminal.
class WaitingIndicator {
 public:
  explicit WaitingIndicator(std::string waitingFor) : waitingFor_(std::move(waitingFor)) {
    if (isatty(STDERR_FILENO) == 0) {
      return;
    }
    timer_ = platform::Timer::scheduledTimer(1.0, true, [this](platform::Timer&) { show(); });
    platform::RunLoop::current().addTimer(timer_, platform::RunLoopMode::Common);
  }
  ~WaitingIndicator() {
    if (timer_) {
      timer_->invalidate();
    }
    if (shown_) {
      std::fputs("\r\033[K", stderr);
    }
  }
  WaitingIndicator(const WaitingIndicator&) = delete;
  WaitingIndicator& operator=(const WaitingIndicator&) = delete;

 private:
  void show() {
    ++seconds_;
    std::fprintf(stderr, "\r\033[Kwaiting for %s (%d s)", waitingFor_.c_str(), seconds_);
    std::fflush(stderr);
    shown_ = true;
  }

  std::string waitingFor_;
  std::shared_ptr<platform::Timer> timer_;
  int seconds_ = 0;
  bool shown_ = false;
};

}  // namespace

Outcome runExtension(const EntryPoint& entryPoint, std::shared_ptr<platform::Window> window,
                     const std::string& waitingFor) {
  auto controller = platform::allocInit<autofill_extension::CredentialProviderViewController>();
  controller->view()->setWindow(std::move(window));
  const auto context = controller->extensionContext();
  {
    WaitingIndicator indicator(waitingFor);
    entryPoint(*controller);
    platform::RunLoop::main().runUntil([&] { return context->isFinished(); }, kHostLimit);
  }
  controller.reset();
  if (const auto outcome = context->outcome()) {
    return *outcome;
  }
  platform::Error error;
  error.domain = "quorvalin-autofill";
  error.userInfo.emplace(platform::NSLocalizedDescriptionKey,
                         "the extension did not end the request");
  return platform::ASCredentialProviderExtensionContext::Cancelled{error};
}

}  // namespace quorvalin_autofill

#include "apps/quorvalin_autofill/extension_host.hpp"

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "apps/quorvalin_autofill/launch_report.hpp"
#include "platform/appkit/interface_file.hpp"
#include "platform/appkit/view_controller.hpp"
#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/timer.hpp"

namespace quorvalin_autofill {

namespace {

using Cancelled = platform::ASCredentialProviderExtensionContext::Cancelled;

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

// An error the host itself ends a request with.
platform::Error hostError(std::string description) {
  platform::Error error;
  error.domain = "quorvalin-autofill";
  error.userInfo.emplace(platform::NSLocalizedDescriptionKey, std::move(description));
  return error;
}

}  // namespace

Outcome runExtension(const EntryPoint& entryPoint, std::shared_ptr<platform::Window> window,
                     const std::string& waitingFor) {
  auto controller = platform::allocInit<autofill_extension::CredentialProviderViewController>();
  try {
    controller->view()->setWindow(std::move(window));
  } catch (const platform::InterfaceFileError& error) {
    // The system cannot show an extension whose interface does not load; the request fails.
    std::fprintf(stderr, "quorvalin-autofill: the extension's interface cannot be loaded: %s\n",
                 error.what());
    return Cancelled{
        hostError(std::string("the extension's interface cannot be loaded: ") + error.what())};
  }
  const auto context = controller->extensionContext();
  const std::uint64_t launchesBefore = latestLaunchNumber();
  {
    WaitingIndicator indicator(waitingFor);
    entryPoint(*controller);
    platform::RunLoop::main().runUntil([&] { return context->isFinished(); }, kHostLimit);
  }
  controller.reset();
  if (const auto outcome = context->outcome()) {
    reportLaunchesAfterDisconnect(*outcome, launchesBefore);
    return *outcome;
  }
  return Cancelled{hostError("the extension did not end the request")};
}

}  // namespace quorvalin_autofill

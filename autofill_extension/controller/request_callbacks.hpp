#pragma once
// The callback object every request flow hands the core, and the steps it takes when the core
// answers. They run on the core's worker thread (or on the main thread inside the request call for
// an immediate failure) and touch the controller only through `onFinish`.

#include <functional>
#include <memory>
#include <utility>

#include "autofill_extension/boundary/quorvalin_error.hpp"
#include "platform/authentication_services/extension_context.hpp"
#include "platform/dispatch/dispatch.hpp"
#include "platform/foundation/error.hpp"
#include "platform/os_log/os_log.hpp"

namespace autofill_extension {

// Clears the controller's in-flight request context, if the controller still lives.
using OnFinish = std::function<void()>;

// on_error's steps: onFinish, the error line, the time-out cancelled, the system's request
// cancelled with `systemError`.
void cancelAfterCoreError(const QuorvalinError& error, const platform::Error& systemError,
                          const platform::os_log_t& logger,
                          platform::DispatchWorkItem& timeoutTimer, const OnFinish& onFinish,
                          platform::ASCredentialProviderExtensionContext& ctx);

// The callback object of one request flow. `Answer` says what differs between the flows:
//   using Protocol = ...;  // the core's callback interface it implements
//   using Response = ...;  // what Protocol's onComplete takes
//   static void complete(platform::ASCredentialProviderExtensionContext&, Response);
//   static platform::Error systemError(const QuorvalinError&);  // the cancel's error
// onComplete: onFinish, the time-out cancelled, the system's request completed. onError:
// cancelAfterCoreError with Answer::systemError(error).
template <class Answer>
class RequestCallback final : public Answer::Protocol {
 public:
  RequestCallback(std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx,
                  std::shared_ptr<platform::DispatchWorkItem> timeoutTimer,
                  platform::os_log_t logger, OnFinish onFinish)
      : ctx_(std::move(ctx)),
        timeoutTimer_(std::move(timeoutTimer)),
        logger_(logger),
        onFinish_(std::move(onFinish)) {}

  void onComplete(typename Answer::Response credential) override {
    onFinish_();
    timeoutTimer_->cancel();
    Answer::complete(*ctx_, std::move(credential));
  }

  void onError(QuorvalinError error) override {
    cancelAfterCoreError(error, Answer::systemError(error), logger_, *timeoutTimer_, onFinish_,
                         *ctx_);
  }

 private:
  const std::shared_ptr<platform::ASCredentialProviderExtensionContext> ctx_;
  const std::shared_ptr<platform::DispatchWorkItem> timeoutTimer_;
  const platform::os_log_t logger_;
  const OnFinish onFinish_;
};

}  // namespace autofill_extension

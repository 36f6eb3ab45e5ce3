/*
 * Ends a request the core has refused, in a fixed order: the in-flight context is cleared first
 * and the system's request cancelled last, when the time-out can no longer be pending work for it.
 */
#include "autofill_extension/controller/request_callbacks.hpp"

#include "autofill_extension/controller/controller_log.hpp"
#include "autofill_extension/controller/system_errors.hpp"

namespace autofill_extension {

void cancelAfterCoreError(const QuorvalinError& error, const platform::Error& systemError,
                          const platform::os_log_t& logger,
                          platform::DispatchWorkItem& timeoutTimer, const OnFinish& onFinish,
                          platform::ASCredentialProviderExtensionContext& ctx) {
  onFinish();
  // Logs the core's error, which can differ from the `systemError` sent to the system.
  logError(logger, "OnError called, cancelling the request {}",
           toPlatformError(error).description());
  timeoutTimer.cancel();
  ctx.cancelRequest(systemError);
}

}  // namespace autofill_extension

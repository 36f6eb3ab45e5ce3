#pragma once
// The steps every request callback takes when the core answers, shared by the callback classes of
// the three request flows. They run on the core's worker thread (or on the main thread inside the
// request call for an immediate failure) and touch the controller only through `onFinish`.

#include <functional>
#include <memory>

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

}  // namespace autofill_extension

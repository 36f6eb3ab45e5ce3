#pragma once
// The part every serving request flow shares, from the window position to the core's request.
// Included by the flows' sources only.

#include <memory>
#include <utility>

#include "autofill_extension/controller/credential_provider_view_controller.hpp"
#include "autofill_extension/controller/request_callbacks.hpp"
#include "platform/foundation/uuid.hpp"

namespace autofill_extension {

template <class Answer, class Record, class Callback>
platform::Task<> CredentialProviderViewController::servingFlow(
    Record record, std::shared_ptr<platform::DispatchWorkItem> timeoutTimer,
    CoreRequest<Record, Callback> coreRequest) {
  record.clientWindow = co_await getWindowDetails();
  record.context = platform::UUID().uuidString();
  const std::shared_ptr<AutofillProviderClientProtocol> client = co_await getClient();
  inFlight_->set(record.context);
  std::shared_ptr<Callback> callback = std::make_shared<RequestCallback<Answer>>(
      extensionContext(), std::move(timeoutTimer), logger_, onFinishAction());
  ((*client).*coreRequest)(std::move(record), std::move(callback));
}

}  // namespace autofill_extension

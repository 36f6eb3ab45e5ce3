#include "autofill_provider/boundary/client_handle.hpp"

#include <stdexcept>

namespace autofill_provider::boundary {

namespace {
void require_handle(const QvAutofillClient* handle) {
  if (handle == nullptr) {
    throw std::invalid_argument("null client handle");
  }
}
}  // namespace

QvAutofillClient* make_client_handle(std::shared_ptr<AutofillProviderClient> client) {
  // Ownership passes to the front end as a raw handle; release_client_handle takes it back.
  return std::make_unique<QvAutofillClient>(std::move(client)).release();
}

QvAutofillClient* clone_client_handle(QvAutofillClient* handle) {
  require_handle(handle);
  // Relaxed is enough: the caller already holds a reference, so the object cannot go away.
  handle->references.fetch_add(1, std::memory_order_relaxed);
  return handle;
}

void release_client_handle(QvAutofillClient* handle) {
  require_handle(handle);
  // acq_rel: the thread that drops the last reference must see every other thread's use.
  if (handle->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::unique_ptr<QvAutofillClient> last(handle);
  }
}

AutofillProviderClient& ClientReference::get() const {
  require_handle(handle_);
  return *handle_->client;
}

}  // namespace autofill_provider::boundary

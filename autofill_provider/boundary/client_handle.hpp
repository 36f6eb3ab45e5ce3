#pragma once
// The core client as it crosses the boundary: an opaque handle whose atomic count is the number of
// references the front end holds. Every handle that crosses carries one reference; clone adds one,
// free drops one, and an operation consumes the one its caller cloned for it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "autofill_interface/autofill_provider.h"
#include "autofill_provider/autofill_provider_client.hpp"

// Defined here, declared opaque in the C header.
struct QvAutofillClient {
  explicit QvAutofillClient(std::shared_ptr<autofill_provider::AutofillProviderClient> c)
      : client(std::move(c)) {}
  std::atomic<std::uint64_t> references{1};
  const std::shared_ptr<autofill_provider::AutofillProviderClient> client;
};

namespace autofill_provider::boundary {

// A new handle carrying one reference to `client`.
QvAutofillClient* make_client_handle(std::shared_ptr<AutofillProviderClient> client);

// Adds one reference. Throws std::invalid_argument for a null handle.
QvAutofillClient* clone_client_handle(QvAutofillClient* handle);

// Drops one reference; the last one destroys the handle and releases the client.
// Throws std::invalid_argument for a null handle.
void release_client_handle(QvAutofillClient* handle);

// Takes over the reference a handle carries for the length of one operation and drops it at the
// end, whatever the outcome. Construction never throws; `get` throws for a null handle.
class ClientReference {
 public:
  explicit ClientReference(QvAutofillClient* handle) : handle_(handle) {}
  ~ClientReference() {
    if (handle_ != nullptr) {
      release_client_handle(handle_);
    }
  }
  ClientReference(const ClientReference&) = delete;
  ClientReference& operator=(const ClientReference&) = delete;

  AutofillProviderClient& get() const;

 private:
  QvAutofillClient* handle_;
};

}  // namespace autofill_provider::boundary

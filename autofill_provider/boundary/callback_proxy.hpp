#pragma once
// The core's stand-in for a callback object of the front end: it holds the object's handle and
// forwards on_complete / on_error through the registered callback table. The provider client
// shares it by shared_ptr; when the last reference goes, the table's `free` releases the handle.
//
// Faults (thrown as std::runtime_error on the delivering thread):
//   - no table registered for the interface;
//   - the front end answers code 1: "Callback interface method returned unexpected error";
//   - any other non-zero code: "Callback interface failure: {message from errorBuffer}".
// Destroying a proxy with no table registered cannot report a fault and terminates the process.

#include <cstdint>
#include <memory>
#include <vector>

#include "autofill_interface/boundary_codec.hpp"
#include "autofill_interface/description.hpp"
#include "autofill_provider/boundary/callback_table_slots.hpp"
#include "autofill_provider/result_callback.hpp"

namespace autofill_provider::boundary {

// Calls `method` of the registered table with `handle` and a buffer holding `argument`, and turns
// a non-zero answer into a fault.
void call_callback_method(CallbackInterface which, QvCallbackMethod CallbackTable::*method,
                          std::uint64_t handle, const std::vector<std::uint8_t>& argument);

// Calls the registered table's `free` for `handle`; terminates if no table is registered.
void free_callback_handle(CallbackInterface which, std::uint64_t handle) noexcept;

template <class Response>
class CallbackProxy final : public ResultCallback<Response> {
 public:
  CallbackProxy(CallbackInterface which, std::uint64_t handle) : which_(which), handle_(handle) {}
  ~CallbackProxy() override { free_callback_handle(which_, handle_); }
  CallbackProxy(const CallbackProxy&) = delete;
  CallbackProxy& operator=(const CallbackProxy&) = delete;

  void on_complete(Response response) override {
    call_callback_method(which_, &CallbackTable::on_complete, handle_,
                         boundary_codec::lower(response));
  }
  void on_error(QuorvalinError error) override {
    call_callback_method(which_, &CallbackTable::on_error, handle_, boundary_codec::lower(error));
  }

 private:
  CallbackInterface which_;
  std::uint64_t handle_;
};

// A proxy for the handle of a callback object of each interface: registration_proxy(handle),
// assertion_proxy(handle), ...
#define QV_CORE_CALLBACK_PROXY(name, Interface, Response)                               \
  inline std::shared_ptr<ResultCallback<Response>> name##_proxy(std::uint64_t handle) { \
    return std::make_shared<CallbackProxy<Response>>(CallbackInterface::name, handle);  \
  }
QV_AUTOFILL_CALLBACK_INTERFACES(QV_CORE_CALLBACK_PROXY)
#undef QV_CORE_CALLBACK_PROXY

// The proxy for a callback argument of interface `Interface` (description::callback_interfaces).
template <class Interface>
std::shared_ptr<ResultCallback<typename Interface::Response>> callback_proxy(std::uint64_t handle);
#define QV_CORE_CALLBACK_PROXY_OF(name, ...)                                               \
  template <>                                                                              \
  inline std::shared_ptr<ResultCallback<description::callback_interfaces::name::Response>> \
  callback_proxy<description::callback_interfaces::name>(std::uint64_t handle) {           \
    return name##_proxy(handle);                                                           \
  }
QV_AUTOFILL_CALLBACK_INTERFACES(QV_CORE_CALLBACK_PROXY_OF)
#undef QV_CORE_CALLBACK_PROXY_OF

}  // namespace autofill_provider::boundary

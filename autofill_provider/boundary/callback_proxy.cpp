#include "autofill_provider/boundary/callback_proxy.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "autofill_provider/boundary/core_buffer.hpp"

namespace autofill_provider::boundary {

void call_callback_method(CallbackInterface which, QvCallbackMethod CallbackTable::*method,
                          std::uint64_t handle, const std::vector<std::uint8_t>& argument) {
  const CallbackTable table = registered_callback_table(which);
  CallStatus status{};
  // The argument buffer passes to the front end, which releases it through the core.
  (table.*method)(handle, make_buffer(argument), &status);
  if (status.code == QV_CALL_SUCCESS) {
    return;
  }
  OwnedBuffer error_text(status.errorBuffer);
  if (status.code == QV_CALL_ERROR) {
    throw std::runtime_error("Callback interface method returned unexpected error");
  }
  const auto bytes = error_text.bytes();
  throw std::runtime_error("Callback interface failure: " +
                           std::string(bytes.begin(), bytes.end()));
}

void free_callback_handle(CallbackInterface which, std::uint64_t handle) noexcept {
  CallbackTable table{};
  try {
    table = registered_callback_table(which);
  } catch (const std::exception& fault) {
    // A destructor cannot report the fault to anyone; the process cannot go on consistently.
    std::fprintf(stderr, "fatal: releasing callback handle %llu: %s\n",
                 static_cast<unsigned long long>(handle), fault.what());
    std::terminate();
  }
  table.free(handle);
}

}  // namespace autofill_provider::boundary

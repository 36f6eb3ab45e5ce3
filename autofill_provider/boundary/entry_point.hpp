#pragma once
// The frame every exported operation runs in: its debug record, argument lifting, and the
// translation of any fault into CallStatus code 2. No exception ever leaves an entry point.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_log.hpp"

namespace autofill_provider::boundary {

// Text reported for a fault that carries no message.
inline constexpr std::string_view kFaultWithoutMessage = "The core failed without a message";

// An argument buffer that does not decode: reported as code 2, but not a fault of the operation.
class ArgumentConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets code 2 with `message` as the error text (which the status's inspector releases).
inline void set_unexpected(CallStatus* status, std::string_view message) {
  status->code = QV_CALL_UNEXPECTED;
  status->errorBuffer = make_text_buffer(message);
}

// Decodes the argument `name` from `buffer` and releases the buffer, whatever the outcome.
// Throws ArgumentConversionError("Failed to convert arg '{name}': {error}").
template <class T>
T lift_argument(std::string_view name, OwnedBuffer& buffer) {
  auto lifted = boundary_codec::lift<T>(buffer.bytes());
  buffer.reset();
  if (!lifted) {
    throw ArgumentConversionError("Failed to convert arg '" + std::string(name) +
                                  "': " + std::string(boundary_codec::error_text(lifted.error)));
  }
  return std::move(*lifted.value);
}

// Runs `operation` for the entry point `name`. On a fault the status gets code 2 and the result
// is a default (zero) value.
template <class Operation>
auto run_entry_point(std::string_view name, CallStatus* status, Operation&& operation)
    -> std::invoke_result_t<Operation> {
  using Result = std::invoke_result_t<Operation>;
  log_entry_point(name);
  try {
    return operation();
  } catch (const ArgumentConversionError& error) {
    set_unexpected(status, error.what());
  } catch (const std::exception& error) {
    const std::string_view message = *error.what() != '\0' ? error.what() : kFaultWithoutMessage;
    log_caught_fault(message);
    set_unexpected(status, message);
  } catch (...) {
    log_caught_fault(kFaultWithoutMessage);
    set_unexpected(status, kFaultWithoutMessage);
  }
  if constexpr (!std::is_void_v<Result>) {
    return Result{};
  }
}

}  // namespace autofill_provider::boundary

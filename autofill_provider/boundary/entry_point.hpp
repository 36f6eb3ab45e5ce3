#pragma once
// The frame every exported operation runs in: its debug record, argument lifting, and the
// translation of any fault into CallStatus code 2. No exception ever leaves an entry point.
// `run_operation` is the whole of an operation's entry point, made from its description.

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "autofill_interface/description.hpp"
#include "autofill_provider/boundary/callback_proxy.hpp"
#include "autofill_provider/boundary/client_handle.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_point_log.hpp"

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

namespace detail {

namespace d = description;

template <class T>
struct IsCallback : std::false_type {};
template <class Interface>
struct IsCallback<d::CallbackObject<Interface>> : std::true_type {};

// What an entry point holds of each parameter while the operation runs: the client reference it
// took over, the argument buffer it must release, or the callback handle.
template <class T>
using Owner =
    std::conditional_t<std::is_same_v<T, d::ClientObject>, ClientReference,
                       std::conditional_t<IsCallback<T>::value, std::uint64_t, OwnedBuffer>>;

// A value argument decoded, a callback handle as it is, the client reference by address.
template <class T>
auto lift_parameter(std::string_view name, Owner<T>& owned) {
  if constexpr (std::is_same_v<T, d::ClientObject>) {
    return &owned;
  } else if constexpr (IsCallback<T>::value) {
    return owned;
  } else {
    return lift_argument<T>(name, owned);
  }
}

// A lifted parameter as the operation takes it: the value moved, the callback as its proxy.
template <class T, class Lifted>
decltype(auto) pass_parameter(Lifted& lifted) {
  if constexpr (IsCallback<T>::value) {
    return callback_proxy<typename T::Interface>(lifted);
  } else {
    return std::move(lifted);
  }
}

template <class Result, class Run>
auto lower_result(Run&& run) {
  if constexpr (std::is_same_v<Result, d::Nothing>) {
    run();
  } else if constexpr (std::is_same_v<Result, d::ClientObject>) {
    return make_client_handle(run());
  } else {
    return make_buffer(boundary_codec::lower(run()));
  }
}

template <class Operation, class Implementation, class Parameters, std::size_t... I>
auto run_lifted(Implementation& implementation, Parameters& parameters, std::index_sequence<I...>) {
  using Types = std::tuple<
      typename std::remove_cvref_t<decltype(std::get<I>(Operation::kArguments))>::Type...>;
  // Every parameter is owned before any is decoded, so that a bad one still releases the others.
  [[maybe_unused]] std::tuple<Owner<std::tuple_element_t<I, Types>>...> owned{
      std::get<I>(parameters)...};
  // Decoded in declaration order (a braced list is evaluated left to right).
  [[maybe_unused]] std::tuple lifted{lift_parameter<std::tuple_element_t<I, Types>>(
      std::get<I>(Operation::kArguments).name, std::get<I>(owned))...};
  return lower_result<typename Operation::Result>([&]() -> decltype(auto) {
    if constexpr (Operation::kReceiver == d::Receiver::ClientMethod) {
      // The client first (a null handle faults here), then the proxies of the callbacks.
      AutofillProviderClient& self = std::get<0>(lifted)->get();
      return [&]<std::size_t... J>(std::index_sequence<J...>)->decltype(auto) {
        return implementation(
            self, pass_parameter<std::tuple_element_t<J + 1, Types>>(std::get<J + 1>(lifted))...);
      }
      (std::make_index_sequence<sizeof...(I) - 1>{});
    } else {
      return implementation(pass_parameter<std::tuple_element_t<I, Types>>(std::get<I>(lifted))...);
    }
  });
}

}  // namespace detail

// Runs `Operation` (a type of description::operations) for its exported entry point, which
// received `parameters...` (its C parameters before the status): takes over the client reference
// and the argument buffers, decodes the arguments, calls `implementation` (with the client first
// for a client method) and turns its result into the entry point's.
template <class Operation, class Implementation, class... Parameters>
auto run_operation(CallStatus* status, Implementation implementation, Parameters... parameters) {
  static_assert(sizeof...(Parameters) == std::tuple_size_v<decltype(Operation::kArguments)>);
  std::tuple<Parameters...> received{parameters...};
  return run_entry_point(Operation::kName, status, [&] {
    return detail::run_lifted<Operation>(implementation, received,
                                         std::index_sequence_for<Parameters...>{});
  });
}

}  // namespace autofill_provider::boundary

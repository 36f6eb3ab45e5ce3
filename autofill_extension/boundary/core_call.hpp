#pragma once
// The steps every front-end method shares: turning a value into an argument buffer, calling an
// entry point with a fresh CallStatus and reacting to its code, and decoding a result buffer.
// Each failure stops the process, naming the place of the failed call (`where`).

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "autofill_extension/boundary/callback_table_server.hpp"
#include "autofill_extension/boundary/core_entry_points.hpp"
#include "autofill_extension/boundary/fatal_error.hpp"
#include "autofill_extension/boundary/interface_check.hpp"
#include "autofill_extension/boundary/source_location.hpp"
#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "autofill_interface/description.hpp"

namespace autofill_extension {

// Reacts to a status the core filled in: code 0 returns; 1, 2, 3 and anything else stop the
// process with the matching fault. Releases the status's errorBuffer.
void check_call_status(CallStatus& status, SourceLocation where);

// Calls `entry(status)` with a fresh status, checks it and returns the entry point's result.
template <class Entry>
auto call_core(Entry&& entry, SourceLocation where = SourceLocation::current())
    -> std::invoke_result_t<Entry, CallStatus*> {
  CallStatus status{};
  if constexpr (std::is_void_v<std::invoke_result_t<Entry, CallStatus*>>) {
    entry(&status);
    check_call_status(status, where);
  } else {
    auto result = entry(&status);
    check_call_status(status, where);
    return result;
  }
}

// Copies raw bytes into a new core buffer; stops the process for more than INT32_MAX bytes.
CoreBuffer bytes_to_core_buffer(std::span<const std::uint8_t> bytes, SourceLocation where);

// Releases a buffer the core handed over.
void release_core_buffer(CoreBuffer buffer, SourceLocation where);

// Serializes `value` and copies it into a new core buffer (the argument the callee consumes).
template <class T>
CoreBuffer lower_argument(const T& value, SourceLocation where = SourceLocation::current()) {
  return bytes_to_core_buffer(autofill_provider::boundary_codec::lower(value), where);
}

// Decodes a buffer the core handed over and releases it; stops the process if it does not decode.
template <class T>
T lift_result(CoreBuffer buffer, SourceLocation where = SourceLocation::current()) {
  auto lifted = autofill_provider::boundary_codec::lift<T>(
      {buffer.data, static_cast<std::size_t>(buffer.length)});
  release_core_buffer(buffer, where);
  if (!lifted) {
    fatal_error(BoundaryError::decoding(lifted.error), where);
  }
  return std::move(*lifted.value);
}

namespace detail {

namespace d = autofill_provider::description;

// The protocol that stands for callback interface `Interface` (description::callback_interfaces).
template <class Interface>
struct ProtocolOf;
#define QV_FRONT_END_PROTOCOL_OF(name, Interface, Response) \
  template <>                                               \
  struct ProtocolOf<d::callback_interfaces::name> {         \
    using type = Interface##Protocol;                       \
  };
QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_PROTOCOL_OF)
#undef QV_FRONT_END_PROTOCOL_OF

// What a front-end method passes for an argument declared as `T`: the client handle it cloned,
// the callback object, or the value.
template <class T>
struct MethodArgument {
  using type = T;
};
template <>
struct MethodArgument<d::ClientObject> {
  using type = QvAutofillClient*;
};
template <class Interface>
struct MethodArgument<d::CallbackObject<Interface>> {
  using type = std::shared_ptr<typename ProtocolOf<Interface>::type>;
};

// The entry point's parameter for an argument: the handle as it is, the callback object's new
// handle in its map, or the value serialized into a core buffer.
template <class T, class Value>
auto to_parameter(Value&& value, SourceLocation where) {
  if constexpr (std::is_same_v<T, d::ClientObject>) {
    return value;
  } else if constexpr (d::detail::IsCallbackObject<T>::value) {
    using Protocol = typename ProtocolOf<typename T::Interface>::type;
    return callbackHandles<Protocol>().insert(std::forward<Value>(value));
  } else {
    return lower_argument(value, where);
  }
}

template <class Operation, std::size_t... I, class... Values>
auto call_operation(SourceLocation where, std::index_sequence<I...>, Values&&... values) {
  using Types = std::tuple<
      typename std::remove_cvref_t<decltype(std::get<I>(Operation::kArguments))>::Type...>;
  static_assert((std::is_same_v<std::remove_cvref_t<Values>,
                                typename MethodArgument<std::tuple_element_t<I, Types>>::type> &&
                 ...),
                "the method's arguments differ from the operation's in operations.h");
  const CoreEntryPoints& core = verified_core(where);
  // Made in declaration order (a braced list is evaluated left to right).
  std::tuple parameters{
      to_parameter<std::tuple_element_t<I, Types>>(std::forward<Values>(values), where)...};
  const auto call = [&](CallStatus* status) {
    return (core.*EntryOf<Operation>::kEntry)(std::get<I>(parameters)..., status);
  };
  using Result = typename Operation::Result;
  if constexpr (std::is_same_v<Result, d::Nothing> || std::is_same_v<Result, d::ClientObject>) {
    return call_core(call, where);
  } else {
    return lift_result<Result>(call_core(call, where), where);
  }
}

}  // namespace detail

// Calls the core's entry point of `Operation` (a type of description::operations) as the calling
// sequence says: checks the interface first, passes each argument in the form the operation
// declares (a cloned client handle, a callback object, a value), reacts to the status and
// decodes the result. `values` are the operation's arguments in order, the client handle first
// for a client method; their types must be those of the declaration. Returns nothing, the new
// client handle, or the decoded result.
template <class Operation, class... Values>
auto call_operation(SourceLocation where, Values&&... values) {
  return detail::call_operation<Operation>(where, std::index_sequence_for<Values...>{},
                                           std::forward<Values>(values)...);
}

}  // namespace autofill_extension

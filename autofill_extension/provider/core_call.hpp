#pragma once
// The steps every front-end method shares: turning a value into an argument buffer, calling an
// entry point with a fresh CallStatus and reacting to its code, and decoding a result buffer.
// Each failure stops the process, naming the place of the failed call (`where`).

#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "autofill_extension/provider/core_entry_points.hpp"
#include "autofill_extension/provider/fatal_error.hpp"
#include "autofill_extension/provider/source_location.hpp"
#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"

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

}  // namespace autofill_extension

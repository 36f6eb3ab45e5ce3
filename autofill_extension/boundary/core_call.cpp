/*
 * Carries out the status and buffer rules behind every call into the core. call_core passes each
 * filled status to check_call_status, which returns only for success. Buffers are made and
 * released by the core's own functions, and a failure in either stops the process at the caller's
 * location.
 */
#include "autofill_extension/boundary/core_call.hpp"

#include <string>
#include <utility>

namespace autofill_extension {

namespace {

// Copies the text before the release invalidates it. An empty buffer gives an empty string, which
// core_fault replaces with its fixed text.
std::string take_error_text(CoreBuffer buffer, SourceLocation where) {
  std::string text(reinterpret_cast<const char*>(buffer.data),
                   static_cast<std::size_t>(buffer.length));
  release_core_buffer(buffer, where);
  return text;
}

}  // namespace

void check_call_status(CallStatus& status, SourceLocation where) {
  // Detaches the buffer from the status, so the caller is not left with a pointer to released
  // memory.
  const CoreBuffer error_buffer = std::exchange(status.errorBuffer, CoreBuffer{});
  switch (status.code) {
    case QV_CALL_SUCCESS:
      release_core_buffer(error_buffer, where);
      return;
    case QV_CALL_ERROR:
      release_core_buffer(error_buffer, where);
      fatal_error(BoundaryError::call_error_without_class(), where);
    case QV_CALL_UNEXPECTED:
      fatal_error(BoundaryError::core_fault(take_error_text(error_buffer, where)), where);
    case QV_CALL_CANCELLED:
      fatal_error("Cancellation not supported yet", where);
    default:
      fatal_error(BoundaryError::unexpected_status(status.code), where);
  }
}

CoreBuffer bytes_to_core_buffer(std::span<const std::uint8_t> bytes, SourceLocation where) {
  // The boundary carries lengths as int32, so a larger size would be cut by the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    fatal_error("A serialized argument is longer than the call boundary can carry", where);
  }
  const CoreEntryPoints& core = core_entry_points();
  return call_core(
      [&](CallStatus* status) {
        return core.buffer_from_bytes(static_cast<std::int32_t>(bytes.size()), bytes.data(),
                                      status);
      },
      where);
}

void release_core_buffer(CoreBuffer buffer, SourceLocation where) {
  if (buffer.data == nullptr && buffer.capacity == 0) {
    return;  // nothing to hand back; saves a call into the core for empty results
  }
  const CoreEntryPoints& core = core_entry_points();
  // Calls the entry point directly, because call_core would lead back here through
  // check_call_status.
  CallStatus status{};
  core.buffer_free(buffer, &status);
  if (status.code != QV_CALL_SUCCESS) {
    // Reported without touching the status's own buffer: releasing it could fail the same way.
    fatal_error(
        "The core failed to release a buffer (status code " + std::to_string(status.code) + ")",
        where);
  }
}

}  // namespace autofill_extension

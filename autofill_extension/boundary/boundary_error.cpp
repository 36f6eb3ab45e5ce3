/*
 * Builds the fault values that describe a broken boundary call, pairing each kind with the text
 * that fatal_error or a callback status will carry.
 */
#include "autofill_extension/boundary/boundary_error.hpp"

namespace autofill_extension {

BoundaryError BoundaryError::decoding(autofill_provider::boundary_codec::CodecError error) {
  return {Kind::Decoding, std::string(autofill_provider::boundary_codec::error_text(error))};
}

BoundaryError BoundaryError::null_pointer() {
  return {Kind::NullPointer, "Raw pointer value was null"};
}

BoundaryError BoundaryError::unexpected_status(std::uint8_t code) {
  // to_string takes the code as an integer, so code 7 reads "Unexpected call status code: 7" and
  // not as a character.
  return {Kind::UnexpectedStatus, "Unexpected call status code: " + std::to_string(code)};
}

BoundaryError BoundaryError::call_error_without_class() {
  return {Kind::CallErrorWithoutClass, "CALL_ERROR but no errorClass specified"};
}

BoundaryError BoundaryError::stale_handle() {
  return {Kind::StaleHandle, "The object in the handle map has been dropped already"};
}

BoundaryError BoundaryError::core_fault(std::string message) {
  // Keeps the description from being blank when the core's error buffer held no text.
  if (message.empty()) {
    message = "The core failed without giving a reason";
  }
  return {Kind::CoreFault, std::move(message)};
}

}  // namespace autofill_extension

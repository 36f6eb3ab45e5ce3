#pragma once
// Faults of the call boundary itself, as the front end sees them. Every one is a programming
// fault: the front end stops the process with its description (fatal_error.hpp).

#include <cstdint>
#include <string>

#include "autofill_interface/boundary_codec.hpp"

namespace autofill_extension {

class BoundaryError {
 public:
  enum class Kind : std::uint8_t {
    Decoding,               // a buffer that does not decode (read past end, trailing bytes, ...)
    NullPointer,            // an object handle that is null
    UnexpectedStatus,       // a status code outside 0 to 3
    CallErrorWithoutClass,  // code 1 from an operation that declares no error type
    StaleHandle,            // a callback handle that is not in its map
    CoreFault,              // code 2: the core faulted
  };

  static BoundaryError decoding(autofill_provider::boundary_codec::CodecError error);
  static BoundaryError null_pointer();
  static BoundaryError unexpected_status(std::uint8_t code);
  static BoundaryError call_error_without_class();
  static BoundaryError stale_handle();
  // `message` is the core's error text; empty gives a fixed text.
  static BoundaryError core_fault(std::string message);

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }

 private:
  BoundaryError(Kind kind, std::string description)
      : kind_(kind), description_(std::move(description)) {}

  Kind kind_;
  std::string description_;
};

}  // namespace autofill_extension

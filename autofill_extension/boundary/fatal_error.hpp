#pragma once
// Stopping the process on a boundary fault: one line on standard error with the fault's description
// and the place of the failed call, then std::abort(). Never returns.

#include <string_view>

#include "autofill_extension/boundary/boundary_error.hpp"
#include "autofill_extension/boundary/source_location.hpp"

namespace autofill_extension {

[[noreturn]] void fatal_error(std::string_view description, SourceLocation where);

[[noreturn]] inline void fatal_error(const BoundaryError& error, SourceLocation where) {
  fatal_error(error.description(), where);
}

}  // namespace autofill_extension

#pragma once
// Stopping the process on a boundary fault: one line on standard error with the fault's description
// and the place of the failed call, then std::abort(). Never returns.

#include <source_location>
#include <string_view>

#include "autofill_extension/provider/boundary_error.hpp"

namespace autofill_extension {

[[noreturn]] void fatal_error(std::string_view description, std::source_location where);

[[noreturn]] inline void fatal_error(const BoundaryError& error, std::source_location where) {
  fatal_error(error.description(), where);
}

}  // namespace autofill_extension

#pragma once
// The log records of the core's entry points: the debug record naming each entry point as it is
// entered, and the error record for a fault caught inside an operation. Both go through the
// secondary logging facade, which checks its own maximum level before anything is formatted.

#include <string_view>

namespace autofill_provider::boundary {

// Log target of the caught-fault record.
inline constexpr std::string_view kBoundaryLogTarget = "autofill_provider::boundary";

// Debug record, target "autofill_provider", message `operation` (e.g. "connect").
void log_entry_point(std::string_view operation);

// Error record saying that a fault with `message` was caught while calling into the core.
void log_caught_fault(std::string_view message);

}  // namespace autofill_provider::boundary

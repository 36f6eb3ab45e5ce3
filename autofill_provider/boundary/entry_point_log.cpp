/*
 * Passes the boundary's two kinds of record, entry and caught fault, on to the event log.
 */
#include "autofill_provider/boundary/entry_point_log.hpp"

#include "core/eventlog/event.hpp"
#include "core/eventlog/facade.hpp"

namespace autofill_provider::boundary {

void log_entry_point(std::string_view operation) {
  QV_LOG(eventlog::Level::Debug, "autofill_provider", "{}", operation);
}

void log_caught_fault(std::string_view message) {
  // The text comes from whatever exception was caught, so it goes through eventlog::quoted.
  QV_LOG(eventlog::Level::Error, kBoundaryLogTarget,
         "Caught a fault while calling into the core: {}", eventlog::quoted(message));
}

}  // namespace autofill_provider::boundary

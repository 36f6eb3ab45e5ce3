/*
 * Passes the call straight on to initialize_logging, so a fault thrown there reaches the caller.
 */
#include "autofill_provider/boundary/logging_entry.hpp"

#include "autofill_provider/logging.hpp"

namespace autofill_provider::boundary {

void install_core_logging() {
  autofill_provider::initialize_logging();
}

}  // namespace autofill_provider::boundary

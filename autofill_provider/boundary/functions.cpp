/*
 * Forwards the operations that need no client; the qualified call in initialize_logging keeps it
 * from calling itself.
 */
#include "autofill_provider/boundary/functions.hpp"

#include "autofill_provider/logging.hpp"

namespace autofill_provider::boundary::functions {

void initialize_logging() {
  autofill_provider::initialize_logging();
}

std::shared_ptr<AutofillProviderClient> connect() {
  return AutofillProviderClient::connect();
}

}  // namespace autofill_provider::boundary::functions

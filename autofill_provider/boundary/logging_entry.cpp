#include "autofill_provider/boundary/logging_entry.hpp"

namespace autofill_provider::boundary {

// FIXME: call autofill_provider::initialize_logging() (autofill_provider/logging.hpp) once the
// pipeline lands; until then nothing is installed and the core's events are dropped at their sites.
void install_core_logging() {}

}  // namespace autofill_provider::boundary

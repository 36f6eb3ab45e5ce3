#pragma once
// What `initialize_logging` does on the core side: install the core's logging pipeline once per
// process. Later calls return without effect; a pipeline installed by someone else is a fault.

namespace autofill_provider::boundary {

void install_core_logging();

}  // namespace autofill_provider::boundary

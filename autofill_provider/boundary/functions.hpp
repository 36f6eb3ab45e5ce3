#pragma once
// What the operations without a client (QV_FUNCTION in operations.h) do in the core: the exported
// entry point of each calls the function of the same name here.

#include <memory>

#include "autofill_provider/autofill_provider_client.hpp"

namespace autofill_provider::boundary::functions {

// Installs the core's logging pipeline once per process. Later calls return without effect; a
// pipeline installed by someone else is a fault.
void initialize_logging();

// A new client for the endpoint "af", its worker started (AutofillProviderClient::connect).
std::shared_ptr<AutofillProviderClient> connect();

}  // namespace autofill_provider::boundary::functions

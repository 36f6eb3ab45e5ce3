#pragma once
// The once-only check, at the first call into the core, that both halves were built from the same
// interface description, and the registration of the front end's callback tables that follows it.

#include <string>

#include "autofill_extension/boundary/core_entry_points.hpp"
#include "autofill_extension/boundary/source_location.hpp"

namespace autofill_extension {

struct InterfaceCheck {
  enum class Outcome { Ok, VersionMismatch, FingerprintMismatch };
  Outcome outcome = Outcome::Ok;
  std::string detail;  // what differed, for the fatal message
};

// Runs the check against `core`: the interface version, then the fingerprints in the order of
// description::kCheckOrder; on success registers every callback table, by interface name
// (assertion first). Not once-only by itself.
InterfaceCheck check_interface(const CoreEntryPoints& core);

// The entry points to call, after the process-wide check (run once, by the first caller; concurrent
// first callers wait for it). A mismatch stops the process, at every call, with advice to rebuild.
const CoreEntryPoints& verified_core(SourceLocation where = SourceLocation::current());

}  // namespace autofill_extension

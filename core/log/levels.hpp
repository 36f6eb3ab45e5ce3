#pragma once
// Internal to core/log: the process-wide receivers that event.cpp keeps, as the facade needs them.
// Both maximum levels (the pipeline's and the facade's) are derived in one place, so that a live
// capture opens both.

#include "core/log/event.hpp"

namespace eventlog::detail {

// Sets the facade logger's maximum level and recomputes the facade's site level. Thread-safe.
void set_facade_max_level(Threshold max_level);

// True while some ScopedCapture is alive.
bool capturing();

// Hands an event to the live capture sinks only.
void emit_to_captures(const Event& event);

}  // namespace eventlog::detail

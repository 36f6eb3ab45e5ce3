#pragma once
// Internal to core/eventlog: what the facade needs of the process-wide receivers that event.cpp
// keeps (the pipeline and the live captures). Both maximum levels (the pipeline's and the
// facade's) are derived there in one place, so that a live capture opens both.

#include "core/eventlog/event.hpp"

namespace eventlog::detail {

// Sets the facade logger's maximum level and recomputes the facade's site level. Thread-safe.
void set_facade_max_level(Threshold max_level);

// True while some ScopedCapture is alive.
bool capturing();

// Hands an event to the live capture sinks only.
void emit_to_captures(const Event& event);

}  // namespace eventlog::detail

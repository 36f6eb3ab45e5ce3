#pragma once
// How an event becomes one OS log line:
//
//   <message>  <name>=<value> <name>=<value> ...
//
// The message, two spaces, then every other field sorted by name. A field named "message"
// replaces the event's message (a later field of one name replaces an earlier one), and every NUL
// character is removed, since the OS log takes C strings.

#include <string>

#include "core/eventlog/event.hpp"

namespace eventlog {

// Pure and thread-safe.
std::string format_line(const Event& event);

}  // namespace eventlog

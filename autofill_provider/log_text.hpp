#pragma once
// Received texts as log field values. A frame can carry a megabyte, and a log line of that size
// floods the OS log, so such a text is cut to its first kilobyte and the event says how long it
// was. Thread-safe: touches nothing but its arguments.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventlog/event.hpp"

namespace autofill_provider {

inline constexpr std::size_t kLoggedTextLimit = 1024;

// Appends the field `name` holding `text` cut to at most kLoggedTextLimit bytes at a UTF-8
// character boundary (clip_text in messages/text_scan.hpp) and, when it had to be cut, the field
// "length" holding the full length in bytes (e.g. length=1000151).
void add_received_text(std::vector<eventlog::Field>& fields, std::string name,
                       std::string_view text);

}  // namespace autofill_provider

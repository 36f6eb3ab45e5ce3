#pragma once
// Writes request messages as the compact JSON text the desktop application reads.

#include <optional>
#include <string>

#include "autofill_provider/messages/extension_request.hpp"

namespace autofill_provider {

// Appends `message` to `out` as compact JSON: no whitespace, keys in declaration order, absent
// optionals as null, standard escaping with non-ASCII text written as raw UTF-8. Returns the
// writer's error text on failure (a text that is not valid UTF-8), leaving `out` as it was.
// Thread-safe: touches nothing but its arguments.
std::optional<std::string> write_request_message(const ExtensionRequestMessage& message,
                                                 std::string& out);

}  // namespace autofill_provider

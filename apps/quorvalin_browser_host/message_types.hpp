#pragma once
// The types of the messages the browser extension's background sends the host, declared once:
// the request reader reads them, the host logs them, and a test holds the extension's
// browser_extension/messages.js to the same list. On the wire each is its variant's name in lower
// case ("create", "get", "cancel", "status", "identities", "signal").

#include <optional>
#include <string>
#include <string_view>

#include "autofill_interface/describe.hpp"

namespace browser_host {

QV_DESCRIBED_ENUM(RequestType, Create, Get, Cancel, Status, Identities, Signal)

// The type's name in messages: "create".
constexpr std::string_view wire_name(RequestType type) {
  return autofill_provider::lower_case_name(type);
}

// The type a message names, or nothing for a name that is none of them.
constexpr std::optional<RequestType> request_type_named(std::string_view name) {
  return autofill_provider::from_lower_case_name<RequestType>(name);
}

// Every name, for error texts: "\"create\", \"get\", \"cancel\" or \"status\"".
std::string quoted_type_names();

}  // namespace browser_host

/*
 * Builds the phrase from the enum's own variants, so a new request type shows up in error texts
 * without edits here.
 */
#include "apps/quorvalin_browser_host/message_types.hpp"

namespace browser_host {

std::string quoted_type_names() {
  const auto types = autofill_provider::all_variants<RequestType>();
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) {
    out += i == 0 ? "" : i + 1 == types.size() ? " or " : ", ";
    out += "\"" + std::string(wire_name(types[i])) + "\"";
  }
  return out;
}

}  // namespace browser_host

/*
 * Bounds how much one received text can add to a log event.
 */
#include "autofill_provider/log_text.hpp"

#include <utility>

#include "autofill_provider/messages/text_scan.hpp"

namespace autofill_provider {

void add_received_text(std::vector<eventlog::Field>& fields, std::string name,
                       std::string_view text) {
  const std::string_view clipped = clip_text(text, kLoggedTextLimit);
  fields.push_back({std::move(name), std::string(clipped)});
  // Clipping only shortens, so unequal sizes mean a cut; 1024 bytes or fewer add no length.
  if (clipped.size() != text.size()) {
    fields.push_back({"length", std::to_string(text.size())});
  }
}

}  // namespace autofill_provider

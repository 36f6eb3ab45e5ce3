#pragma once
// Reads the request messages that the extension's core writes:
//   {"sequenceNumber":N,"request":"<tag>"[,"params":<parameters>]}
// with the tags and parameter records of autofill_provider/messages/extension_request.hpp.
//
// The whole text must be one JSON object. Other keys are ignored; `params` is required for every
// tag that has parameters (and ignored for lockStatus and windowHandle). Parameter records follow
// the payload rules of the core's reader: exact keys, every field required, other keys ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "autofill_provider/messages/extension_request.hpp"

namespace quorvalin_desktop {

// A text that is no request message. `sequence_number` is the message's number when that much
// could be read (so that the sender can be answered), 0 otherwise.
struct MalformedRequest {
  std::uint32_t sequence_number = 0;
  std::string reason;
  bool operator==(const MalformedRequest&) const = default;
};

using ReadRequest = std::variant<autofill_provider::ExtensionRequestMessage, MalformedRequest>;

// Thread-safe; reads `text` only.
ReadRequest read_request_message(std::string_view text);

// The tag under "request" of a message, for event lines.
std::string_view request_tag_of(const autofill_provider::ExtensionRequest& request);

}  // namespace quorvalin_desktop

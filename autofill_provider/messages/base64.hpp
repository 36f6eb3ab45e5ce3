#pragma once
// Decodes base64 text in the standard alphabet ('+' and '/'), with or without the trailing '='.

#include <string_view>

#include "autofill_interface/describe.hpp"
#include "autofill_provider/messages/read_result.hpp"

namespace autofill_provider {

// Accepts the empty text. Rejects characters outside the alphabet (whitespace included), a
// length that leaves a single character over, padding that is not exactly what completes the
// last group of four, and a last character whose unused low bits are not zero.
ReadResult<Bytes> decode_base64(std::string_view text);

}  // namespace autofill_provider

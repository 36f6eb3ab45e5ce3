#pragma once
// Writes the desktop's answers in the form the extension's core reads:
//   {"sequence_number":N,"value":{"Ok":<payload>}}
//   {"sequence_number":N,"value":{"Err":"CredentialNotFound"}}     (and the other bare names)
//   {"sequence_number":N,"value":{"Err":{"Internal":"<text>"}}}
// Payload keys follow the records' field lists in declaration order; byte strings are arrays of
// integers, except WindowHandleQueryResponse.handle, which is standard base64 with padding.

#include <cstdint>
#include <string>
#include <variant>

#include "autofill_interface/errors.hpp"
#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

// Everything a request can be answered with.
using Answer =
    std::variant<autofill_provider::PasskeyRegistrationResponse,
                 autofill_provider::PasskeyAssertionResponse, autofill_provider::LockStatusResponse,
                 autofill_provider::WindowHandleQueryResponse, autofill_provider::QuorvalinError>;

// The answer text for the request numbered `sequence_number`. Texts inside the records must be
// valid UTF-8 (they come from parsed requests or from this program). Thread-safe.
std::string write_answer(std::uint32_t sequence_number, const Answer& answer);

// Standard base64 ('+', '/') with '=' padding.
std::string encode_base64(const autofill_provider::Bytes& bytes);

}  // namespace quorvalin_desktop

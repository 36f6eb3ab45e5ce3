#pragma once
// The fixed texts of the provider messages, shared by the writer and the readers. Record keys are
// not listed here: they come from the records' field lists (interface/records.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "autofill_interface/records.hpp"

namespace autofill_provider::wire {

// Outgoing request message.
inline constexpr std::string_view kSequenceNumber = "sequenceNumber";
inline constexpr std::string_view kRequest = "request";
inline constexpr std::string_view kParams = "params";

// Incoming command form.
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kDisconnected = "disconnected";

// Incoming response form; note the snake_case key, unlike the request's camelCase one.
inline constexpr std::string_view kResponseSequenceNumber = "sequence_number";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kOk = "Ok";
inline constexpr std::string_view kErr = "Err";

// The text of an enumeration's variant in a message: its name in lower case ("preferred").
// Empty for a value outside the enumeration.
template <DescribedEnum E>
constexpr std::string_view enum_text(E value) {
  return lower_case_name(value);
}

template <DescribedEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  return from_lower_case_name<E>(text);
}

// The texts a reader accepts, for its error message: "preferred", "required" or "discouraged".
template <DescribedEnum E>
std::string enum_texts() {
  std::string out;
  for (const E value : all_variants<E>()) {
    if (!out.empty()) {
      out += static_cast<std::size_t>(value) + 1 == kVariantCount<E> ? " or " : ", ";
    }
    out += '"';
    out += enum_text(value);
    out += '"';
  }
  return out;
}

}  // namespace autofill_provider::wire

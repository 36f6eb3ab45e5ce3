#pragma once
// The fixed texts of the provider messages, shared by the writer and the readers. Record keys are
// not listed here: they come from the records' field lists (interface/records.hpp).

#include <array>
#include <optional>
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

// `UserVerification` in variant order.
inline constexpr std::array<std::string_view, 3> kUserVerification = {"preferred", "required",
                                                                      "discouraged"};

// The text of a known variant; empty for a value outside the enumeration.
constexpr std::string_view user_verification_text(UserVerification value) {
  const auto index = static_cast<std::size_t>(value);
  return index < kUserVerification.size() ? kUserVerification[index] : std::string_view{};
}

constexpr std::optional<UserVerification> user_verification_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kUserVerification.size(); ++i) {
    if (kUserVerification[i] == text) {
      return static_cast<UserVerification>(i);
    }
  }
  return std::nullopt;
}

}  // namespace autofill_provider::wire

#pragma once
// The request messages the provider client sends to the desktop application.
//
// A message is one JSON object: `sequenceNumber`, then `request` (the tag of the request kind),
// then `params` (the request's parameters), which is left out for the kinds that carry none.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "autofill_interface/records.hpp"

namespace autofill_provider {

// Asks the desktop application to abandon the request whose `context` this is. One-way.
struct CancelRequest {
  std::string context;
  bool operator==(const CancelRequest&) const = default;
};
// Asks whether the vault is unlocked; answered with a `LockStatusResponse`.
struct LockStatusRequest {
  bool operator==(const LockStatusRequest&) const = default;
};
// Asks for the desktop window's state; answered with a `WindowHandleQueryResponse`.
struct WindowHandleRequest {
  bool operator==(const WindowHandleRequest&) const = default;
};

// What a message asks for; each alternative carries its own parameters. A `NativeStatus` and a
// `CredentialSignal` are one-way; the passkey requests are answered with the matching response
// record.
using ExtensionRequest =
    std::variant<CancelRequest, LockStatusRequest, NativeStatus, PasskeyAssertionRequest,
                 PasskeyAssertionWithoutUserInterfaceRequest, PasskeyRegistrationRequest,
                 WindowHandleRequest, CredentialSignal>;

struct ExtensionRequestMessage {
  // 0 for a message that awaits no answer.
  std::uint32_t sequenceNumber = 0;
  ExtensionRequest request;
};

// The text written under `request` for each kind.
template <class Request>
constexpr std::string_view request_tag();
template <>
constexpr std::string_view request_tag<CancelRequest>() {
  return "cancelRequest";
}
template <>
constexpr std::string_view request_tag<LockStatusRequest>() {
  return "lockStatus";
}
template <>
constexpr std::string_view request_tag<NativeStatus>() {
  return "nativeStatus";
}
template <>
constexpr std::string_view request_tag<PasskeyAssertionRequest>() {
  return "passkeyAssertion";
}
template <>
constexpr std::string_view request_tag<PasskeyAssertionWithoutUserInterfaceRequest>() {
  return "passkeyAssertionWithoutUserInterface";
}
template <>
constexpr std::string_view request_tag<PasskeyRegistrationRequest>() {
  return "passkeyRegistration";
}
template <>
constexpr std::string_view request_tag<WindowHandleRequest>() {
  return "windowHandle";
}
template <>
constexpr std::string_view request_tag<CredentialSignal>() {
  return "credentialSignal";
}

}  // namespace autofill_provider

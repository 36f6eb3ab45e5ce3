#pragma once
// The records and enumerations shared by the front end, the core and the desktop application.
// Field order is declaration order; the boundary encoding and the JSON messages follow it.
// Records are plain values: the core checks neither lengths nor formats of their contents.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autofill_interface/describe.hpp"

namespace autofill_provider {

// The relying party's user-verification preference.
QV_DESCRIBED_ENUM(UserVerification, Preferred, Required, Discouraged)

// The status of a client's connection to the desktop application.
QV_DESCRIBED_ENUM(ConnectionStatus, Connecting, Connected, Disconnected)

// Lower-case text of a status, as the front end prints it ("connecting", ...).
constexpr std::string_view status_text(ConnectionStatus status) {
  const std::string_view text = lower_case_name(status);
  // An empty text means the value matched no variant; it then reads as "connecting", so callers
  // get a printable word even for a number outside the enumeration.
  return text.empty() ? lower_case_name(ConnectionStatus::Connecting) : text;
}

// A screen point: origin at the top-left of the main screen, y growing downwards.
struct Position {
  static constexpr std::string_view kTypeName = "Position";
  std::int32_t x = 0;
  std::int32_t y = 0;
  // The order and the quoted names both count: hashing this record mixes "Position", "x", "i32",
  // "y", "i32" in turn, so swapping or renaming entries changes the fingerprint. A member's type
  // must be one that `type_hash` handles, or its static_assert stops the build.
  static constexpr auto fields() {
    return std::tuple{field("x", &Position::x), field("y", &Position::y)};
  }
  // Compares the members themselves, not `fields()`: one left out of the tuple would still count
  // here but not in the fingerprint.
  bool operator==(const Position&) const = default;
};

// The window a request is associated with; `handle` carries no meaning on macOS.
struct WindowDetails {
  static constexpr std::string_view kTypeName = "WindowDetails";
  Position position;
  // No handle and an empty handle are different values, and they compare unequal.
  std::optional<Bytes> handle;
  static constexpr auto fields() {
    return std::tuple{field("position", &WindowDetails::position),
                      field("handle", &WindowDetails::handle)};
  }
  bool operator==(const WindowDetails&) const = default;
};

// The member initializers here do not enter the fingerprint, so the two halves can differ in a
// default without the first-use check noticing.
struct PasskeyRegistrationRequest {
  static constexpr std::string_view kTypeName = "PasskeyRegistrationRequest";
  std::string rpId;
  Bytes clientDataHash;
  UserVerification userVerification = UserVerification::Preferred;
  WindowDetails clientWindow;
  std::string userName;
  Bytes userHandle;
  // Signed because WebAuthn names algorithms by COSE numbers, many of them negative: ES256 is -7.
  std::vector<std::int32_t> supportedAlgorithms;
  // Credential ids; `QuorvalinError::Kind::ExcludedCredentialMatched` is the error for a vault
  // that already holds one of them.
  std::vector<Bytes> excludedCredentials;
  std::string context;
  static constexpr auto fields() {
    using R = PasskeyRegistrationRequest;
    return std::tuple{field("rpId", &R::rpId),
                      field("clientDataHash", &R::clientDataHash),
                      field("userVerification", &R::userVerification),
                      field("clientWindow", &R::clientWindow),
                      field("userName", &R::userName),
                      field("userHandle", &R::userHandle),
                      field("supportedAlgorithms", &R::supportedAlgorithms),
                      field("excludedCredentials", &R::excludedCredentials),
                      field("context", &R::context)};
  }
  bool operator==(const PasskeyRegistrationRequest&) const = default;
};

// Changing this record alters the `on_complete` fingerprint of the registration callback but not
// that of `prepare_passkey_registration`, which hashes only the callback interface's name.
struct PasskeyRegistrationResponse {
  static constexpr std::string_view kTypeName = "PasskeyRegistrationResponse";
  std::string rpId;
  Bytes clientDataHash;
  Bytes credentialId;
  Bytes attestationObject;
  static constexpr auto fields() {
    using R = PasskeyRegistrationResponse;
    return std::tuple{field("rpId", &R::rpId), field("clientDataHash", &R::clientDataHash),
                      field("credentialId", &R::credentialId),
                      field("attestationObject", &R::attestationObject)};
  }
  bool operator==(const PasskeyRegistrationResponse&) const = default;
};

struct PasskeyAssertionRequest {
  static constexpr std::string_view kTypeName = "PasskeyAssertionRequest";
  std::string rpId;
  Bytes clientDataHash;
  UserVerification userVerification = UserVerification::Preferred;
  WindowDetails clientWindow;
  // The order of the ids matters to `==`: the same ids in another order make an unequal request.
  std::vector<Bytes> allowedCredentials;
  std::string context;
  static constexpr auto fields() {
    using R = PasskeyAssertionRequest;
    return std::tuple{field("rpId", &R::rpId),
                      field("clientDataHash", &R::clientDataHash),
                      field("userVerification", &R::userVerification),
                      field("clientWindow", &R::clientWindow),
                      field("allowedCredentials", &R::allowedCredentials),
                      field("context", &R::context)};
  }
  bool operator==(const PasskeyAssertionRequest&) const = default;
};

// Names a single credential where `PasskeyAssertionRequest` has a list, yet is answered through
// the same assertion callback, hence with the same response record.
struct PasskeyAssertionWithoutUserInterfaceRequest {
  static constexpr std::string_view kTypeName = "PasskeyAssertionWithoutUserInterfaceRequest";
  std::string rpId;
  Bytes clientDataHash;
  UserVerification userVerification = UserVerification::Preferred;
  WindowDetails clientWindow;
  Bytes credentialId;
  // Optional, so that an unknown name stays distinct from an empty one; the same holds for the two
  // fields below.
  std::optional<std::string> userName;
  std::optional<Bytes> userHandle;
  std::optional<std::string> recordIdentifier;
  std::string context;
  static constexpr auto fields() {
    using R = PasskeyAssertionWithoutUserInterfaceRequest;
    return std::tuple{field("rpId", &R::rpId),
                      field("clientDataHash", &R::clientDataHash),
                      field("userVerification", &R::userVerification),
                      field("clientWindow", &R::clientWindow),
                      field("credentialId", &R::credentialId),
                      field("userName", &R::userName),
                      field("userHandle", &R::userHandle),
                      field("recordIdentifier", &R::recordIdentifier),
                      field("context", &R::context)};
  }
  bool operator==(const PasskeyAssertionWithoutUserInterfaceRequest&) const = default;
};

struct PasskeyAssertionResponse {
  static constexpr std::string_view kTypeName = "PasskeyAssertionResponse";
  std::string rpId;
  Bytes userHandle;
  // In WebAuthn the signature covers `authenticatorData` followed by `clientDataHash`, so these
  // bytes must be passed on unaltered for it to verify.
  Bytes signature;
  Bytes clientDataHash;
  Bytes authenticatorData;
  Bytes credentialId;
  static constexpr auto fields() {
    using R = PasskeyAssertionResponse;
    return std::tuple{field("rpId", &R::rpId),
                      field("userHandle", &R::userHandle),
                      field("signature", &R::signature),
                      field("clientDataHash", &R::clientDataHash),
                      field("authenticatorData", &R::authenticatorData),
                      field("credentialId", &R::credentialId)};
  }
  bool operator==(const PasskeyAssertionResponse&) const = default;
};

// What a relying party told the browser about its passkeys (the page's signal methods), for the
// desktop application to act on; one-way. UnknownCredential names `credentialId`;
// AllAcceptedCredentials names the user (`userHandle`) and every credential the site still
// accepts for them (`acceptedCredentials`); CurrentUserDetails names the user and their current
// `userName` and `displayName`. Fields a kind does not use are empty.
QV_DESCRIBED_ENUM(CredentialSignalKind, UnknownCredential, AllAcceptedCredentials,
                  CurrentUserDetails)

struct CredentialSignal {
  static constexpr std::string_view kTypeName = "CredentialSignal";
  CredentialSignalKind kind = CredentialSignalKind::UnknownCredential;
  std::string rpId;
  Bytes credentialId;
  Bytes userHandle;
  std::vector<Bytes> acceptedCredentials;
  std::string userName;
  std::string displayName;
  static constexpr auto fields() {
    using R = CredentialSignal;
    return std::tuple{field("kind", &R::kind),
                      field("rpId", &R::rpId),
                      field("credentialId", &R::credentialId),
                      field("userHandle", &R::userHandle),
                      field("acceptedCredentials", &R::acceptedCredentials),
                      field("userName", &R::userName),
                      field("displayName", &R::displayName)};
  }
  bool operator==(const CredentialSignal&) const = default;
};

// Internal records: exchanged only between the core and the desktop application.

struct NativeStatus {
  // `send_native_status` takes key and value as two separate strings, so this name and layout
  // enter no fingerprint.
  static constexpr std::string_view kTypeName = "NativeStatus";
  std::string key;
  std::string value;
  static constexpr auto fields() {
    return std::tuple{field("key", &NativeStatus::key), field("value", &NativeStatus::value)};
  }
  bool operator==(const NativeStatus&) const = default;
};

struct LockStatusResponse {
  static constexpr std::string_view kTypeName = "LockStatusResponse";
  // A default-constructed response reads as locked.
  bool isUnlocked = false;
  static constexpr auto fields() {
    return std::tuple{field("isUnlocked", &LockStatusResponse::isUnlocked)};
  }
  bool operator==(const LockStatusResponse&) const = default;
};

struct WindowHandleQueryResponse {
  static constexpr std::string_view kTypeName = "WindowHandleQueryResponse";
  bool isVisible = false;
  bool isFocused = false;
  // Not optional, unlike `WindowDetails::handle`: having no handle can only be expressed as empty
  // bytes.
  Bytes handle;
  static constexpr auto fields() {
    using R = WindowHandleQueryResponse;
    return std::tuple{field("isVisible", &R::isVisible), field("isFocused", &R::isFocused),
                      field("handle", &R::handle)};
  }
  bool operator==(const WindowHandleQueryResponse&) const = default;
};

}  // namespace autofill_provider

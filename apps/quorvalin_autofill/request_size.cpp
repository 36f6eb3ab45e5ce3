/*
 * Builds the record a passkey request turns into, fills the fields whose final values are not
 * known yet with the longest ones they can take, writes it as a message and compares its size with
 * the frame limit. The three public functions differ in the record type they fill and where its
 * fields come from; one template does the measuring for them. An empty result means only that no
 * refusal is made here, which also covers requests that could not be measured.
 */
#include "apps/quorvalin_autofill/request_size.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "autofill_extension/controller/request_mapping.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "core/ipc/wire/frame_format.hpp"
#include "platform/authentication_services/credential_identities.hpp"

namespace quorvalin_autofill {

namespace {

using autofill_provider::ExtensionRequestMessage;

// The widest values the controller and the core add to a record: a position of two eleven-digit
// numbers, a UUID's 36 characters, a ten-digit sequence number.
constexpr std::int32_t kWidestCoordinate = std::numeric_limits<std::int32_t>::min();
constexpr std::size_t kContextLength = 36;
constexpr std::uint32_t kWidestSequenceNumber = std::numeric_limits<std::uint32_t>::max();

// Takes the record by value because it overwrites the position and the context before moving it
// into the message. Works for a record type that has both members and that ExtensionRequestMessage
// can hold.
template <class Record>
std::optional<std::string> tooLarge(Record record) {
  // The minimum is wider than the maximum because of its sign: -2147483648 takes eleven
  // characters, 2147483647 only ten.
  record.clientWindow.position = {kWidestCoordinate, kWidestCoordinate};
  record.context = std::string(kContextLength, '0');
  std::string message;
  // A true result means the writer failed, so the size is looked at only after a complete write.
  if (autofill_provider::write_request_message(
          ExtensionRequestMessage{kWidestSequenceNumber, std::move(record)}, message)) {
    return std::nullopt;  // unwritable: the core reports that itself
  }
  // A message of exactly kMaxFramePayload bytes still fits.
  if (message.size() <= desktop_core::ipc::kMaxFramePayload) {
    return std::nullopt;
  }
  return fmt::format(
      "the request does not fit in one message to the desktop application: {} bytes, at most {}",
      message.size(), desktop_core::ipc::kMaxFramePayload);
}

// Null when the request holds no identity or one of another type; the callers then have nothing to
// measure and refuse nothing.
std::shared_ptr<const platform::ASPasskeyCredentialIdentity> passkeyIdentity(
    const platform::ASPasskeyCredentialRequest& request) {
  return std::dynamic_pointer_cast<const platform::ASPasskeyCredentialIdentity>(
      request.credentialIdentity());
}

}  // namespace

std::optional<std::string> registrationTooLarge(
    const platform::ASPasskeyCredentialRequest& request) {
  const auto identity = passkeyIdentity(request);
  if (!identity) {
    return std::nullopt;
  }
  autofill_provider::PasskeyRegistrationRequest record;
  record.rpId = identity->relyingPartyIdentifier();
  record.clientDataHash = request.clientDataHash();
  record.userVerification =
      autofill_extension::mapUserVerification(request.userVerificationPreference());
  record.userName = identity->userName();
  record.userHandle = identity->userHandle();
  record.supportedAlgorithms =
      autofill_extension::mapSupportedAlgorithms(request.supportedAlgorithms());
  record.excludedCredentials = autofill_extension::excludedCredentialIds(request);
  return tooLarge(std::move(record));
}

std::optional<std::string> chosenSignInTooLarge(
    const platform::ASPasskeyCredentialRequest& request) {
  const auto identity = passkeyIdentity(request);
  if (!identity) {
    return std::nullopt;
  }
  autofill_provider::PasskeyAssertionWithoutUserInterfaceRequest record;
  record.rpId = identity->relyingPartyIdentifier();
  record.clientDataHash = request.clientDataHash();
  record.userVerification =
      autofill_extension::mapUserVerification(request.userVerificationPreference());
  record.credentialId = identity->credentialID();
  record.userName = identity->userName();
  record.userHandle = identity->userHandle();
  record.recordIdentifier = identity->recordIdentifier();
  return tooLarge(std::move(record));
}

// The parameters carry no identity to cast, so unlike the other two this one goes straight to
// measuring.
std::optional<std::string> signInTooLarge(
    const platform::ASPasskeyCredentialRequestParameters& parameters) {
  autofill_provider::PasskeyAssertionRequest record;
  record.rpId = parameters.relyingPartyIdentifier();
  record.clientDataHash = parameters.clientDataHash();
  record.userVerification =
      autofill_extension::mapUserVerification(parameters.userVerificationPreference());
  record.allowedCredentials = parameters.allowedCredentials();
  return tooLarge(std::move(record));
}

}  // namespace quorvalin_autofill

/*
 * Builds the JSON text a relying party gets for a registration or a sign-in. Both functions drive
 * one ResponseWriter in a fixed order: begin leaves the `response` object open, the function adds
 * its members, and finish closes everything and returns the text. Registration first decodes the
 * attestation object, then the authenticator data inside it, then the COSE key inside that, and
 * returns the first failure before any JSON is written. Sign-in copies the credential's fields
 * without decoding them, so it has no failure result.
 */
#include "webauthn/responses.hpp"

#include <span>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"
#include "webauthn/base64url.hpp"
#include "webauthn/cose_key.hpp"

namespace webauthn {

namespace {

class ResponseWriter {
 public:
  ResponseWriter() : writer_(buffer_) {}

  // The size is passed along with the pointer because a string_view need not end in a null byte.
  void key(std::string_view name) {
    writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  void text(std::string_view name, std::string_view value) {
    key(name);
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  void bytes(std::string_view name, std::span<const std::uint8_t> value) {
    text(name, encode_base64url(value));
  }
  rapidjson::Writer<rapidjson::StringBuffer>& writer() { return writer_; }

  // Opens the credential object with its identity; `response` is open afterwards.
  void begin(const Bytes& credential_id, std::string_view client_data_json) {
    writer_.StartObject();
    bytes("id", credential_id);
    bytes("rawId", credential_id);
    text("type", "public-key");
    key("response");
    writer_.StartObject();
    bytes("clientDataJSON",
          std::span(reinterpret_cast<const std::uint8_t*>(client_data_json.data()),
                    client_data_json.size()));
  }
  // Closes `response` and the credential object.
  std::string finish() {
    writer_.EndObject();
    // Written only after `response` is closed, so that these members land on the credential
    // object.
    text("authenticatorAttachment", "platform");
    key("clientExtensionResults");
    writer_.StartObject();
    writer_.EndObject();
    writer_.EndObject();
    return {buffer_.GetString(), buffer_.GetSize()};
  }

 private:
  rapidjson::StringBuffer buffer_;
  // Holds a reference to buffer_, so buffer_ must stay declared above it and be constructed first.
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace

Result<std::string> registration_response_json(
    std::string_view client_data_json,
    const platform::ASPasskeyRegistrationCredential& credential) {
  using R = Result<std::string>;
  const auto attestation = read_attestation_object(credential.attestationObject());
  if (!attestation) {
    return R::failure(attestation.error());
  }
  // Refers into `attestation`, which lives until the function returns.
  const Bytes& authenticator_data = attestation.value().authenticator_data;
  const auto data = read_authenticator_data(authenticator_data);
  if (!data) {
    return R::failure(data.error());
  }
  if (!data.value().attested) {
    return R::failure("the authenticator data holds no attested credential data");
  }
  const AttestedCredentialData& attested = *data.value().attested;
  // Without this check the JSON could name one credential in `id` while its attestation object
  // vouches for another.
  if (attested.credential_id != credential.credentialID()) {
    return R::failure("the credential id " + encode_base64url(credential.credentialID()) +
                      " differs from the attested one " + encode_base64url(attested.credential_id));
  }
  // Decoded before the writer is created, since a key of an unsupported algorithm still has to end
  // in a failure.
  const auto key = read_cose_key(attested.credential_public_key);
  if (!key) {
    return R::failure(key.error());
  }
  ResponseWriter out;
  out.begin(credential.credentialID(), client_data_json);
  out.bytes("attestationObject", credential.attestationObject());
  out.bytes("authenticatorData", authenticator_data);
  out.key("transports");
  out.writer().StartArray();
  out.writer().String("internal");
  out.writer().String("hybrid");
  out.writer().EndArray();
  out.key("publicKeyAlgorithm");
  out.writer().Int(key.value().algorithm);
  out.bytes("publicKey", key.value().subject_public_key_info);
  return out.finish();
}

std::string authentication_response_json(std::string_view client_data_json,
                                         const platform::ASPasskeyAssertionCredential& credential) {
  ResponseWriter out;
  out.begin(credential.credentialID(), client_data_json);
  out.bytes("authenticatorData", credential.authenticatorData());
  out.bytes("signature", credential.signature());
  if (!credential.userHandle().empty()) {
    out.bytes("userHandle", credential.userHandle());
  }
  return out.finish();
}

}  // namespace webauthn

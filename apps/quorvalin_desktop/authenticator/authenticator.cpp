/*
 * Builds the answers to WebAuthn registration and assertion requests from a key pair, the relying
 * party ID and the verification result. Both ceremonies start from header, which fills the fields
 * they share; registration then attaches the new credential's ID and public key, while an
 * assertion signs the header together with the client data hash. Nothing is kept between calls, so
 * the caller must store the returned key.
 */
#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"

#include <openssl/rand.h>

#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"
#include "webauthn/attestation_object.hpp"
#include "webauthn/client_data.hpp"

namespace quorvalin_desktop {
namespace {

webauthn::AuthenticatorData header(std::string_view rp_id, std::uint8_t flags, bool user_verified) {
  webauthn::AuthenticatorData data;
  data.rp_id_hash = webauthn::sha256(rp_id);
  // By the standard's bit values an assertion's 0x09 becomes 0x0D when the user was verified.
  data.flags = user_verified ? flags | webauthn::authenticator_flags::kUserVerified : flags;
  data.sign_count = kSignatureCounter;
  return data;
}

}  // namespace

Bytes random_bytes(std::size_t size) {
  Bytes out(size);
  // Any result but 1 means the buffer may not hold random bytes, so it must not be returned.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw_openssl_error("cannot draw random bytes");
  }
  return out;
}

NewCredential make_credential(std::string_view rp_id, CoseAlgorithm algorithm, bool user_verified) {
  KeyPair key = KeyPair::generate(algorithm);
  Bytes credential_id = random_bytes(kCredentialIdSize);
  webauthn::AuthenticatorData data = header(rp_id, kRegistrationFlags, user_verified);
  data.attested = webauthn::AttestedCredentialData{Bytes(kAaguid.begin(), kAaguid.end()),
                                                   credential_id, key.cose_public_key()};
  Bytes authenticator_data = webauthn::write_authenticator_data(data);
  Bytes attestation_object = webauthn::write_attestation_object(
      {"none", webauthn::kNoneAttestationStatement, authenticator_data});
  // The moves come last because the steps above still read the ID, the key and the authenticator
  // data.
  return NewCredential{std::move(credential_id), std::move(key), std::move(authenticator_data),
                       std::move(attestation_object)};
}

Assertion get_assertion(const KeyPair& key, std::string_view rp_id,
                        std::span<const std::uint8_t> client_data_hash, bool user_verified) {
  Bytes authenticator_data =
      webauthn::write_authenticator_data(header(rp_id, kAssertionFlags, user_verified));
  // Signs a copy, so the returned authenticator data does not end in the hash.
  Bytes signed_data = authenticator_data;
  signed_data.insert(signed_data.end(), client_data_hash.begin(), client_data_hash.end());
  Bytes signature = key.sign(signed_data);
  return Assertion{std::move(authenticator_data), std::move(signature)};
}

}  // namespace quorvalin_desktop

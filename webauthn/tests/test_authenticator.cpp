/*
 * Makes WebAuthn credentials in memory from one OpenSSL key pair that each object generates at
 * construction and keeps for its lifetime. A registration puts the COSE form of that key into
 * authenticator data and wraps it in an attestation object; an assertion writes authenticator data
 * without the key and signs it together with the client data hash. An assertion can therefore be
 * checked against the key that a registration from the same object delivered. A failed key
 * generation, key encoding or signature throws std::runtime_error.
 */
#include "webauthn/tests/test_authenticator.hpp"

#include <stdexcept>

#include <openssl/x509.h>

#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"
#include "webauthn/client_data.hpp"
#include "webauthn/cose_key.hpp"

namespace webauthn::testing {

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    throw std::runtime_error(what);
  }
}

}  // namespace

Bytes attestation_object(std::span<const std::uint8_t> authenticator_data, const std::string& fmt) {
  return write_attestation_object({fmt, kNoneAttestationStatement,
                                   Bytes(authenticator_data.begin(), authenticator_data.end())});
}

TestAuthenticator::TestAuthenticator(Algorithm algorithm) : algorithm_(algorithm) {
  key_.reset(algorithm == Algorithm::Es256 ? EVP_EC_gen("P-256")
                                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  require(key_ != nullptr, "making a key pair");
}

Bytes TestAuthenticator::cose_key() const {
  auto key = write_cose_key({cose_algorithm(), subject_public_key_info()});
  require(key.ok(), "writing the COSE key");
  return std::move(key).value();
}

Bytes TestAuthenticator::subject_public_key_info() const {
  // Starting from null makes i2d_PUBKEY allocate the buffer itself, which is why it must go back
  // through OPENSSL_free once it has been copied.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key_.get(), &der);
  require(length > 0, "encoding the public key");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

Bytes TestAuthenticator::authenticator_data(const std::string& rp_id, std::uint8_t flags,
                                            std::uint32_t counter,
                                            std::span<const std::uint8_t> credential_id) const {
  AuthenticatorData data{sha256(rp_id), flags, counter, std::nullopt, std::nullopt};
  // The AT bit tells a parser whether attested data follows the counter, so the bit and the block
  // are kept in step. Without the bit, `credential_id` is ignored, which lets assertion pass an
  // empty one.
  if (flags & authenticator_flags::kAttestedCredentialData) {
    data.attested = AttestedCredentialData{
        Bytes(16, 0), Bytes(credential_id.begin(), credential_id.end()), cose_key()};
  }
  return write_authenticator_data(data);
}

Bytes TestAuthenticator::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // Ed25519 does its own hashing and OpenSSL refuses a separate digest for it, hence the null.
  const EVP_MD* digest = algorithm_ == Algorithm::Es256 ? EVP_sha256() : nullptr;
  require(EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key_.get()) == 1,
          "starting a signature");
  std::size_t length = 0;
  // With a null buffer this call only reports the largest size the signature can have.
  require(EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) == 1,
          "sizing a signature");
  Bytes signature(length);
  require(
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) == 1,
      "signing");
  // A DER ECDSA signature varies in length: for P-256 the reported maximum is 72 bytes while the
  // real one is often 70 or 71. Without the trim, stray zero bytes would follow the signature.
  signature.resize(length);
  return signature;
}

platform::ASPasskeyRegistrationCredential TestAuthenticator::registration(
    const std::string& rp_id, const Bytes& client_data_hash, const Bytes& credential_id) const {
  // 0x45 is UP (0x01) + UV (0x04) + AT (0x40).
  const Bytes data = authenticator_data(rp_id, 0x45, 0, credential_id);
  return {rp_id, client_data_hash, credential_id, attestation_object(data)};
}

platform::ASPasskeyAssertionCredential TestAuthenticator::assertion(const std::string& rp_id,
                                                                    const Bytes& client_data_hash,
                                                                    const Bytes& credential_id,
                                                                    const Bytes& user_handle,
                                                                    std::uint32_t counter) const {
  const Bytes data = authenticator_data(rp_id, 0x05, counter, {});
  // WebAuthn fixes this order, authenticator data first and then the client data hash; the other
  // way round the signature would not verify.
  Bytes message = data;
  message.insert(message.end(), client_data_hash.begin(), client_data_hash.end());
  return {user_handle, rp_id, sign(message), client_data_hash, data, credential_id};
}

}  // namespace webauthn::testing

#pragma once
// A software authenticator for the tests: a real key pair made with OpenSSL, its COSE key,
// authenticator data and attestation objects written by the library's writers, and real
// signatures, so that the responses built from them can be checked by an independent verifier.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <openssl/evp.h>

#include "platform/authentication_services/credentials.hpp"
#include "webauthn/base64url.hpp"

namespace webauthn::testing {

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// An attestation object map {"fmt": fmt, "attStmt": {}, "authData": authenticator_data}.
Bytes attestation_object(std::span<const std::uint8_t> authenticator_data,
                         const std::string& fmt = "none");

class TestAuthenticator {
 public:
  enum class Algorithm : std::uint8_t { Es256, Ed25519 };
  explicit TestAuthenticator(Algorithm algorithm);

  std::int32_t cose_algorithm() const { return algorithm_ == Algorithm::Es256 ? -7 : -8; }
  // The key in COSE form, and in SubjectPublicKeyInfo DER as OpenSSL writes it.
  Bytes cose_key() const;
  Bytes subject_public_key_info() const;

  // rpIdHash, flags and counter; with the attested credential data (zero AAGUID, the credential
  // id, the COSE key) when `flags` has the AT bit.
  Bytes authenticator_data(const std::string& rp_id, std::uint8_t flags, std::uint32_t counter,
                           std::span<const std::uint8_t> credential_id) const;
  // ES256: an ASN.1 DER ECDSA signature over SHA-256; Ed25519: the 64-byte signature.
  Bytes sign(std::span<const std::uint8_t> message) const;

  // A "none" attestation with flags UP, UV, AT and counter 0.
  platform::ASPasskeyRegistrationCredential registration(const std::string& rp_id,
                                                         const Bytes& client_data_hash,
                                                         const Bytes& credential_id) const;
  // An assertion with flags UP and UV, signed over authenticator data and the hash.
  platform::ASPasskeyAssertionCredential assertion(const std::string& rp_id,
                                                   const Bytes& client_data_hash,
                                                   const Bytes& credential_id,
                                                   const Bytes& user_handle,
                                                   std::uint32_t counter) const;

 private:
  Algorithm algorithm_;
  std::unique_ptr<EVP_PKEY, EvpKeyFree> key_;
};

}  // namespace webauthn::testing

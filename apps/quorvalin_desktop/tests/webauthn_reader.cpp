/*
 * Turns a COSE public key into an OpenSSL key and checks signatures with it, so tests can judge a
 * passkey as a relying party would.
 */
#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "webauthn/cose_key.hpp"

namespace quorvalin_desktop::relying_party {

// On unreadable bytes this records a test failure, returns null and leaves *algorithm unwritten.
PublicKey read_cose_key(std::span<const std::uint8_t> bytes, std::int64_t* algorithm) {
  const auto key = webauthn::read_cose_key(bytes);
  if (!key) {
    ADD_FAILURE() << key.error();
    return nullptr;
  }
  *algorithm = key->algorithm;
  // d2i_PUBKEY advances the pointer it is given, so it gets a separate cursor.
  const unsigned char* cursor = key->subject_public_key_info.data();
  PublicKey out(
      d2i_PUBKEY(nullptr, &cursor, static_cast<long>(key->subject_public_key_info.size())));
  EXPECT_NE(out, nullptr) << "OpenSSL cannot read the key's SubjectPublicKeyInfo";
  return out;
}

bool verify(EVP_PKEY* key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // EC keys sign a SHA-256 hash; Ed25519 takes the message whole and needs a null digest.
  const EVP_MD* digest = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC ? EVP_sha256() : nullptr;
  const bool ok = EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key) == 1 &&
                  EVP_DigestVerify(context, signature.data(), signature.size(), message.data(),
                                   message.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

}  // namespace quorvalin_desktop::relying_party

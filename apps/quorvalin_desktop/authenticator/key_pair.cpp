/*
 * Creates, loads, stores and uses key pairs through OpenSSL. A KeyPair starts in generate or
 * from_private_key, which pair the key with its algorithm; that algorithm later selects the digest
 * in sign and the identifier in the COSE key. private_key writes the PKCS#8 form that
 * from_private_key reads back. OpenSSL objects sit in owning handles, so they are freed when a
 * step throws.
 */
#include "apps/quorvalin_desktop/authenticator/key_pair.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"
#include "webauthn/cose_key.hpp"

namespace quorvalin_desktop {
namespace {

struct FreeMdContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreePkcs8 {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

int openssl_key_type(CoseAlgorithm algorithm) {
  return algorithm == CoseAlgorithm::Es256 ? EVP_PKEY_EC : EVP_PKEY_ED25519;
}

}  // namespace

// Defined here because the header only forward-declares evp_pkey_st and does not include OpenSSL.
void KeyPair::FreeKey::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}

KeyPair KeyPair::generate(CoseAlgorithm algorithm) {
  // The returned key is owned by the caller; KeyHandle takes it over once it is known not to be
  // null.
  EVP_PKEY* key = algorithm == CoseAlgorithm::Es256
                      ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) {
    throw_openssl_error("cannot generate a key pair");
  }
  return KeyPair(algorithm, KeyHandle(key));
}

KeyPair KeyPair::from_private_key(CoseAlgorithm algorithm, std::span<const std::uint8_t> pkcs8) {
  const unsigned char* cursor = pkcs8.data();
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreePkcs8> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(pkcs8.size())));
  // Parsing advances the cursor past what it read, so a cursor short of the end means trailing
  // bytes, which are refused too.
  if (!info || cursor != pkcs8.data() + pkcs8.size()) {
    throw_openssl_error("cannot read a stored private key");
  }
  KeyHandle key(EVP_PKCS82PKEY(info.get()));
  if (!key) {
    throw_openssl_error("cannot read a stored private key");
  }
  // Without this check an Ed25519 key stored as ES256 would load and only cause trouble later,
  // when signing or writing the public key.
  if (EVP_PKEY_get_base_id(key.get()) != openssl_key_type(algorithm)) {
    throw CryptoError("a stored private key is not of its credential's algorithm");
  }
  return KeyPair(algorithm, std::move(key));
}

SecretBytes KeyPair::private_key() const {
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreePkcs8> info(EVP_PKEY2PKCS8(key_.get()));
  if (!info) {
    throw_openssl_error("cannot write the private key");
  }
  // A null output only measures the encoding, so the buffer can be allocated at its exact size.
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (length <= 0) {
    throw_openssl_error("cannot write the private key");
  }
  SecretBytes out(static_cast<std::size_t>(length));
  // The encoder moves the pointer it is given past the written bytes; a separate cursor leaves
  // `out` itself untouched.
  unsigned char* cursor = out.data();
  if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &cursor) != length) {
    throw_openssl_error("cannot write the private key");
  }
  return out;
}

Bytes KeyPair::cose_public_key() const {
  // Starting from null makes OpenSSL allocate the buffer, which must be released with OPENSSL_free
  // after the bytes are copied.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key_.get(), &der);
  if (length <= 0) {
    throw_openssl_error("cannot write the public key");
  }
  // The enum's values are the COSE identifiers, so the cast needs no lookup table.
  const webauthn::CredentialPublicKey key{static_cast<std::int32_t>(algorithm_),
                                          Bytes(der, der + length)};
  OPENSSL_free(der);
  auto cose = webauthn::write_cose_key(key);
  if (!cose) {
    throw CryptoError(cose.error());
  }
  return std::move(cose).value();
}

Bytes KeyPair::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, FreeMdContext> context(EVP_MD_CTX_new());
  // Ed25519 hashes internally and takes no digest of its own.
  const EVP_MD* digest = algorithm_ == CoseAlgorithm::Es256 ? EVP_sha256() : nullptr;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key_.get()) != 1) {
    throw_openssl_error("cannot start a signature");
  }
  std::size_t length = 0;
  // With a null output this call only reports an upper bound for the signature's size.
  if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
    throw_openssl_error("cannot size a signature");
  }
  Bytes signature(length);
  // `length` goes in as the buffer's size and comes out as the bytes written. The one-shot call is
  // required for Ed25519, which OpenSSL does not sign through the update and final calls.
  if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
      1) {
    throw_openssl_error("cannot sign");
  }
  signature.resize(length);  // a DER ECDSA signature is often shorter than its bound
  return signature;
}

}  // namespace quorvalin_desktop

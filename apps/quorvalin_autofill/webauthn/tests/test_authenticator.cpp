/*
 * Plays an authenticator for tests: it makes a real ES256 or Ed25519 key pair and produces
 * registrations and assertions from it. A registration wraps authenticator data, which holds the
 * credential id and the COSE key, in a CBOR attestation object; an assertion signs shorter
 * authenticator data joined with the client data hash. The key is made once in the constructor and
 * only read afterwards, so signatures verify with the public key of the same object. A failure in
 * a checked OpenSSL or CBOR call throws std::runtime_error.
 */
#include "apps/quorvalin_autofill/webauthn/tests/test_authenticator.hpp"

#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include "apps/quorvalin_autofill/webauthn/client_data.hpp"

namespace quorvalin_autofill::webauthn::testing {

namespace {

// Throws rather than using a fatal test assertion, which could not be used in a constructor or in
// a function that returns a value.
void require(bool condition, const char* what) {
  if (!condition) {
    throw std::runtime_error(what);
  }
}

// The size is the room offered, not the expected length: the result is cut to what OpenSSL wrote,
// and a longer value makes the call fail.
Bytes octets(const EVP_PKEY* key, const char* name, std::size_t size) {
  Bytes out(size);
  std::size_t length = 0;
  require(EVP_PKEY_get_octet_string_param(key, name, out.data(), out.size(), &length) == 1,
          "reading a key parameter");
  out.resize(length);
  return out;
}

// Takes over both items: the map adds its own references and cbor_move gives up the caller's, so
// releasing the map releases them. A definite map refuses entries beyond the size it was made
// with.
void add(cbor_item_t* map, cbor_item_t* key, cbor_item_t* value) {
  require(cbor_map_add(map, {cbor_move(key), cbor_move(value)}), "building a CBOR map");
}

// CBOR stores a negative number n as -1 - n, so -7 is stored as 6 and -1 as 0. The single byte
// limits value to -256 through -1.
cbor_item_t* negative(int value) {
  return cbor_build_negint8(static_cast<std::uint8_t>(-1 - value));
}

}  // namespace

Bytes encode_cbor(const cbor_item_t* item) {
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  const std::size_t length = cbor_serialize_alloc(item, &buffer, &capacity);
  Bytes out(buffer, buffer + length);
  free(buffer);  // NOLINT: libcbor allocates with malloc
  return out;
}

Bytes attestation_object(std::span<const std::uint8_t> authenticator_data, const std::string& fmt) {
  Cbor map(cbor_new_definite_map(3));
  add(map.get(), cbor_build_string("fmt"), cbor_build_string(fmt.c_str()));
  // The statement stays empty whatever fmt says, so the object carries no attestation signature.
  add(map.get(), cbor_build_string("attStmt"), cbor_new_definite_map(0));
  add(map.get(), cbor_build_string("authData"),
      cbor_build_bytestring(authenticator_data.data(), authenticator_data.size()));
  return encode_cbor(map.get());
}

TestAuthenticator::TestAuthenticator(Algorithm algorithm) : algorithm_(algorithm) {
  key_.reset(algorithm == Algorithm::Es256 ? EVP_EC_gen("P-256")
                                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  require(key_ != nullptr, "making a key pair");
}

Bytes TestAuthenticator::cose_key() const {
  const bool ec = algorithm_ == Algorithm::Es256;
  // An Ed25519 key has no y coordinate, hence one entry fewer; the size has to cover the entries
  // added below.
  Cbor map(cbor_new_definite_map(ec ? 5 : 4));
  add(map.get(), cbor_build_uint8(1), cbor_build_uint8(ec ? 2 : 1));  // kty
  add(map.get(), cbor_build_uint8(3), negative(cose_algorithm()));    // alg
  add(map.get(), negative(-1), cbor_build_uint8(ec ? 1 : 6));         // crv
  if (ec) {
    // The point is uncompressed: a prefix byte, x at offsets 1 to 32 and y at 33 to 64.
    const Bytes point = octets(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, 65);  // 04 || x || y
    add(map.get(), negative(-2), cbor_build_bytestring(point.data() + 1, 32));
    add(map.get(), negative(-3), cbor_build_bytestring(point.data() + 33, 32));
  } else {
    const Bytes x = octets(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, 32);
    add(map.get(), negative(-2), cbor_build_bytestring(x.data(), x.size()));
  }
  return encode_cbor(map.get());
}

Bytes TestAuthenticator::subject_public_key_info() const {
  // Starting from null makes i2d_PUBKEY allocate the buffer, which then has to go back through
  // OPENSSL_free.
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
  Bytes data = sha256(rp_id);
  data.push_back(flags);
  for (int shift = 24; shift >= 0; shift -= 8) {
    data.push_back(static_cast<std::uint8_t>(counter >> shift));
  }
  // The flag alone decides whether credential data follows, so credential_id is ignored when the
  // bit is clear.
  if (flags & 0x40) {
    data.insert(data.end(), 16, 0);  // AAGUID
    // Two bytes, high one first: an id of 300 bytes is written as 01 2C.
    data.push_back(static_cast<std::uint8_t>(credential_id.size() >> 8));
    data.push_back(static_cast<std::uint8_t>(credential_id.size()));
    data.insert(data.end(), credential_id.begin(), credential_id.end());
    const Bytes key = cose_key();
    data.insert(data.end(), key.begin(), key.end());
  }
  return data;
}

Bytes TestAuthenticator::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so OpenSSL wants a null digest for it and signs the message in
  // one call.
  const EVP_MD* digest = algorithm_ == Algorithm::Es256 ? EVP_sha256() : nullptr;
  require(EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key_.get()) == 1,
          "starting a signature");
  // The first call only asks for the largest possible size. An ES256 signature is DER and can turn
  // out shorter, so the buffer is cut after the second call.
  std::size_t length = 0;
  require(EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) == 1,
          "sizing a signature");
  Bytes signature(length);
  require(
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) == 1,
      "signing");
  signature.resize(length);
  return signature;
}

platform::ASPasskeyRegistrationCredential TestAuthenticator::registration(
    const std::string& rp_id, const Bytes& client_data_hash, const Bytes& credential_id) const {
  // 0x45 is user present, user verified and attested credential data (0x01 + 0x04 + 0x40).
  const Bytes data = authenticator_data(rp_id, 0x45, 0, credential_id);
  return {rp_id, client_data_hash, credential_id, attestation_object(data)};
}

platform::ASPasskeyAssertionCredential TestAuthenticator::assertion(const std::string& rp_id,
                                                                    const Bytes& client_data_hash,
                                                                    const Bytes& credential_id,
                                                                    const Bytes& user_handle,
                                                                    std::uint32_t counter) const {
  // 0x05 leaves out 0x40, so the data is just the 37 bytes of hash, flags and counter.
  const Bytes data = authenticator_data(rp_id, 0x05, counter, {});
  Bytes message = data;
  // WebAuthn signs the authenticator data followed by the client data hash; in another order the
  // signature would not verify.
  message.insert(message.end(), client_data_hash.begin(), client_data_hash.end());
  return {user_handle, rp_id, sign(message), client_data_hash, data, credential_id};
}

}  // namespace quorvalin_autofill::webauthn::testing

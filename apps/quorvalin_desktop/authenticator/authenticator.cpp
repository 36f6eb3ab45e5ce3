#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"

#include <openssl/rand.h>

#include "apps/quorvalin_desktop/authenticator/attestation_object.hpp"
#include "apps/quorvalin_desktop/authenticator/authenticator_data.hpp"
#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"

namespace quorvalin_desktop {

Bytes random_bytes(std::size_t size) {
  Bytes out(size);
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw_openssl_error("cannot draw random bytes");
  }
  return out;
}

NewCredential make_credential(std::string_view rp_id, CoseAlgorithm algorithm) {
  KeyPair key = KeyPair::generate(algorithm);
  Bytes credential_id = random_bytes(kCredentialIdSize);
  Bytes authenticator_data =
      registration_authenticator_data(rp_id, credential_id, key.cose_public_key());
  Bytes attestation_object = none_attestation_object(authenticator_data);
  return NewCredential{std::move(credential_id), std::move(key), std::move(authenticator_data),
                       std::move(attestation_object)};
}

Assertion get_assertion(const KeyPair& key, std::string_view rp_id,
                        std::span<const std::uint8_t> client_data_hash) {
  Bytes authenticator_data = assertion_authenticator_data(rp_id);
  Bytes signed_data = authenticator_data;
  signed_data.insert(signed_data.end(), client_data_hash.begin(), client_data_hash.end());
  Bytes signature = key.sign(signed_data);
  return Assertion{std::move(authenticator_data), std::move(signature)};
}

}  // namespace quorvalin_desktop

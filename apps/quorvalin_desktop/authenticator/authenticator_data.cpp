/*
 * Lays out authenticator data byte by byte. Both public builders begin with the same 37-byte
 * header of hash, flags and counter; registration then appends the attested credential data, and
 * an assertion ends there. The flags must match what follows, since a reader uses them to tell
 * whether credential data is present.
 */
#include "apps/quorvalin_desktop/authenticator/authenticator_data.hpp"

#include <cassert>

#include <openssl/evp.h>

#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"

namespace quorvalin_desktop {
namespace {

void append_big_endian(Bytes& out, std::uint32_t value, int bytes) {
  // Writes the highest byte first: 300 in 2 bytes uses shifts 8 and 0 and gives 0x01, 0x2c. Bits
  // above the requested width are dropped.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

Bytes header(std::string_view rp_id, std::uint8_t flags) {
  const auto hash = rp_id_hash(rp_id);
  Bytes out(hash.begin(), hash.end());
  out.push_back(flags);
  append_big_endian(out, kSignatureCounter, 4);
  return out;
}

}  // namespace

std::array<std::uint8_t, 32> rp_id_hash(std::string_view rp_id) {
  std::array<std::uint8_t, 32> hash{};
  unsigned int length = 0;
  if (EVP_Digest(rp_id.data(), rp_id.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != hash.size()) {
    throw_openssl_error("cannot hash the relying party ID");
  }
  return hash;
}

Bytes registration_authenticator_data(std::string_view rp_id,
                                      std::span<const std::uint8_t> credential_id,
                                      std::span<const std::uint8_t> cose_public_key) {
  assert(credential_id.size() <= 1023);
  Bytes out = header(rp_id, authenticator_flags::kRegistration);
  out.insert(out.end(), kAaguid.begin(), kAaguid.end());
  // The ID needs a length because its size may vary; the COSE key after it needs none, as CBOR
  // marks its own end.
  append_big_endian(out, static_cast<std::uint32_t>(credential_id.size()), 2);
  out.insert(out.end(), credential_id.begin(), credential_id.end());
  out.insert(out.end(), cose_public_key.begin(), cose_public_key.end());
  return out;
}

Bytes assertion_authenticator_data(std::string_view rp_id) {
  return header(rp_id, authenticator_flags::kAssertion);
}

}  // namespace quorvalin_desktop

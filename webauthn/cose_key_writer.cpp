// write_cose_key: the SubjectPublicKeyInfo's key taken apart with OpenSSL, its coordinates written
// as a COSE_Key.
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "webauthn/cose_key.hpp"
#include "webauthn/internal/cbor_item.hpp"
#include "webauthn/internal/cose_labels.hpp"

namespace webauthn {

namespace {

using namespace internal;  // NOLINT: the COSE labels and the CBOR builders

struct BignumFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};

// The key of `der`, or none when it is not exactly one SubjectPublicKeyInfo. A refusal leaves
// nothing in OpenSSL's error queue, where a later caller would take it for its own error.
EvpKey parse_spki(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  EvpKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!key || cursor != der.data() + der.size()) {
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

bool is_p256(EVP_PKEY* key) {
  char group[32] = {};
  std::size_t length = 0;
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                        &length) == 1 &&
         std::string_view(group, length) == "prime256v1";
}

// The affine coordinate `name` (OSSL_PKEY_PARAM_EC_PUB_X or _Y), left-padded to 32 bytes.
bool coordinate(EVP_PKEY* key, const char* name, Bytes& out) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
    return false;
  }
  const std::unique_ptr<BIGNUM, BignumFree> number(raw);
  out.resize(kCoordinateLength);
  return BN_bn2binpad(number.get(), out.data(), static_cast<int>(out.size())) ==
         static_cast<int>(kCoordinateLength);
}

void add_integer(const CborItem& map, std::int64_t label, std::int64_t value) {
  add_entry(map, build_integer(label), build_integer(value));
}

void add_bytes(const CborItem& map, std::int64_t label, std::span<const std::uint8_t> value) {
  add_entry(map, build_integer(label), build_bytes(value));
}

Result<Bytes> ec2_key(EVP_PKEY* key) {
  Bytes x;
  Bytes y;
  if (!is_p256(key) || !coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X, x) ||
      !coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y, y)) {
    return Result<Bytes>::failure("the public key for ES256 is not a P-256 key");
  }
  const CborItem map = build_map(5);
  add_integer(map, kLabelKty, kKtyEc2);
  add_integer(map, kLabelAlg, kCoseEs256);
  add_integer(map, kLabelCrv, kCrvP256);
  add_bytes(map, kLabelX, x);
  add_bytes(map, kLabelY, y);
  return serialize(map.get());
}

Result<Bytes> okp_key(EVP_PKEY* key) {
  Bytes x(kCoordinateLength);
  std::size_t length = x.size();
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519 ||
      EVP_PKEY_get_raw_public_key(key, x.data(), &length) != 1 || length != kCoordinateLength) {
    return Result<Bytes>::failure("the public key for EdDSA is not an Ed25519 key");
  }
  const CborItem map = build_map(4);
  add_integer(map, kLabelKty, kKtyOkp);
  add_integer(map, kLabelAlg, kCoseEdDsa);
  add_integer(map, kLabelCrv, kCrvEd25519);
  add_bytes(map, kLabelX, x);
  return serialize(map.get());
}

}  // namespace

Result<Bytes> write_cose_key(const CredentialPublicKey& key) {
  if (key.algorithm != kCoseEs256 && key.algorithm != kCoseEdDsa) {
    return Result<Bytes>::failure("COSE algorithm " + std::to_string(key.algorithm) +
                                  " is not supported (supported: -7, -8)");
  }
  const EvpKey parsed = parse_spki(key.subject_public_key_info);
  if (!parsed) {
    return Result<Bytes>::failure("the public key is not one SubjectPublicKeyInfo");
  }
  auto written = key.algorithm == kCoseEs256 ? ec2_key(parsed.get()) : okp_key(parsed.get());
  if (!written) {
    ERR_clear_error();  // a parameter the key does not have
  }
  return written;
}

}  // namespace webauthn

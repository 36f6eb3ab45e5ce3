/*
 * Encodes raw public key coordinates as COSE_Key maps, one function per key type. Each one creates
 * a definite map, adds its pairs through the two helpers and serializes it, so the order of the
 * add calls is the order of the bytes.
 */
#include "apps/quorvalin_desktop/authenticator/cose_key.hpp"

#include <cassert>

#include "apps/quorvalin_desktop/authenticator/algorithm.hpp"
#include "apps/quorvalin_desktop/authenticator/cbor_item.hpp"

namespace quorvalin_desktop {
namespace {

void add_int(const cbor::Item& map, int key, std::int64_t value) {
  cbor::add(map, cbor::integer(key), cbor::integer(value));
}

void add_bytes(const cbor::Item& map, int key, std::span<const std::uint8_t> value) {
  cbor::add(map, cbor::integer(key), cbor::byte_string(value));
}

}  // namespace

// The pairs go in in CTAP2's canonical order (1, 3, -1, -2, -3: shorter encodings first, then
// bytewise), which libcbor keeps as given.
Bytes cose_ec2_p256_key(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y) {
  assert(x.size() == 32 && y.size() == 32);
  // The size must match the pairs added below; one pair too many makes cbor::add throw.
  const cbor::Item key = cbor::map(5);
  add_int(key, cose::kKeyType, cose::kKeyTypeEc2);
  add_int(key, cose::kAlgorithm, static_cast<std::int32_t>(CoseAlgorithm::Es256));
  // Label -1 is carried as 0 and encodes as 0x20, which puts it after label 3 (0x03); -2 and -3
  // follow as 0x21 and 0x22.
  add_int(key, cose::kCurve, cose::kCurveP256);
  add_bytes(key, cose::kX, x);
  add_bytes(key, cose::kY, y);
  return cbor::serialize(key);
}

Bytes cose_okp_ed25519_key(std::span<const std::uint8_t> x) {
  assert(x.size() == 32);
  // One pair fewer than for P-256: an Ed25519 public key is a single 32-byte string, with no y.
  const cbor::Item key = cbor::map(4);
  add_int(key, cose::kKeyType, cose::kKeyTypeOkp);
  add_int(key, cose::kAlgorithm, static_cast<std::int32_t>(CoseAlgorithm::EdDsa));
  add_int(key, cose::kCurve, cose::kCurveEd25519);
  add_bytes(key, cose::kX, x);
  return cbor::serialize(key);
}

}  // namespace quorvalin_desktop

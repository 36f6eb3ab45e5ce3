/*
 * Wraps authenticator data in a three-pair CBOR map with an empty statement, since the "none"
 * format proves nothing about the authenticator. The pairs are serialized in the order they are
 * added.
 */
#include "apps/quorvalin_desktop/authenticator/attestation_object.hpp"

#include "apps/quorvalin_desktop/authenticator/cbor_item.hpp"

namespace quorvalin_desktop {

Bytes none_attestation_object(std::span<const std::uint8_t> authenticator_data) {
  const cbor::Item object = cbor::map(3);
  cbor::add(object, cbor::text("fmt"), cbor::text("none"));
  cbor::add(object, cbor::text("attStmt"), cbor::map(0));
  cbor::add(object, cbor::text("authData"), cbor::byte_string(authenticator_data));
  return cbor::serialize(object);
}

}  // namespace quorvalin_desktop

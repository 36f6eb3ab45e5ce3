/*
 * Turns an attestation object into its CBOR map and back. Writing parses the stored statement so
 * that it nests as a map, not as a byte string; reading checks the outer map, looks up the three
 * keys through entry() and serializes the statement into bytes of its own. Malformed input to the
 * reader comes back as an error text.
 */
#include "webauthn/attestation_object.hpp"

#include <cassert>

#include "webauthn/internal/cbor_item.hpp"

namespace webauthn {

namespace {

using R = Result<AttestationObject>;

Result<const cbor_item_t*> entry(const cbor_item_t* map, std::string_view key) {
  bool duplicate = false;
  const cbor_item_t* value = internal::find_text_key(map, key, &duplicate);
  const std::string named = "the attestation object's `" + std::string(key) + "`";
  // Tested before the null check, so a repeated key is reported as such whatever pointer came with
  // it.
  if (duplicate) {
    return Result<const cbor_item_t*>::failure(named + " occurs more than once");
  }
  if (value == nullptr) {
    return Result<const cbor_item_t*>::failure("the attestation object has no `" +
                                               std::string(key) + "`");
  }
  return value;
}

}  // namespace

Bytes write_attestation_object(const AttestationObject& object) {
  const auto statement = internal::load_first_cbor_item(object.statement);
  // One map must use up the whole encoding: the empty map A0 has length 1 and size 1.
  assert(statement && statement->length == object.statement.size() &&
         cbor_isa_map(statement->item.get()));
  const internal::CborItem map = internal::build_map(3);
  // These calls set the key order: lengths 3, 7 and 8, shorter first.
  internal::add_entry(map, internal::build_text("fmt"), internal::build_text(object.format));
  internal::add_entry(map, internal::build_text("attStmt"), statement->item);
  internal::add_entry(map, internal::build_text("authData"),
                      internal::build_bytes(object.authenticator_data));
  return internal::serialize(map.get());
}

Result<AttestationObject> read_attestation_object(std::span<const std::uint8_t> bytes) {
  const auto loaded = internal::load_first_cbor_item(bytes);
  if (!loaded || !cbor_isa_map(loaded->item.get())) {
    return R::failure("the attestation object is not a CBOR map");
  }
  if (loaded->length != bytes.size()) {
    return R::failure("the attestation object has " +
                      std::to_string(bytes.size() - loaded->length) + " bytes after its map");
  }
  const cbor_item_t* map = loaded->item.get();
  const auto fmt = entry(map, "fmt");
  if (!fmt) {
    return R::failure(fmt.error());
  }
  // An indefinite-length string is held as separate chunks, so it has no single buffer for the
  // copy below.
  if (!cbor_isa_string(fmt.value()) || !cbor_string_is_definite(fmt.value())) {
    return R::failure("the attestation object's `fmt` is not a text");
  }
  const auto statement = entry(map, "attStmt");
  if (!statement) {
    return R::failure(statement.error());
  }
  if (!cbor_isa_map(statement.value())) {
    return R::failure("the attestation object's `attStmt` is not a map");
  }
  const auto data = entry(map, "authData");
  if (!data) {
    return R::failure(data.error());
  }
  auto authenticator_data = internal::cbor_bytes(data.value());
  if (!authenticator_data) {
    return R::failure("the attestation object's `authData` is not a byte string");
  }
  AttestationObject object;
  // libcbor's string data has no terminating zero, so the length must be passed along.
  object.format.assign(reinterpret_cast<const char*>(cbor_string_handle(fmt.value())),
                       cbor_string_length(fmt.value()));
  // Encoded anew from the parsed item, not cut out of `bytes`.
  object.statement = internal::serialize(statement.value());
  object.authenticator_data = std::move(*authenticator_data);
  return object;
}

}  // namespace webauthn

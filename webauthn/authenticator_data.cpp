/*
 * Packs authenticator data into its flat byte layout and parses it back. The reader follows the
 * flag bits to learn which optional parts come after the 37 fixed bytes; the writer follows the
 * optionals, which its assertions tie to those bits. No part states its total length, so the
 * reader moves `rest` forward by what each part turned out to take, with read_attested() handling
 * the credential.
 */
#include "webauthn/authenticator_data.hpp"

#include <cassert>
#include <string>

#include "webauthn/internal/cbor_item.hpp"

namespace webauthn {

namespace {

constexpr std::size_t kRpIdHashLength = 32;
constexpr std::size_t kFixedLength = kRpIdHashLength + 1 + 4;
constexpr std::size_t kAaguidLength = 16;

using R = Result<AuthenticatorData>;

// Reads the attested credential data at the start of `rest` into `data` and returns how many
// bytes it took, or the error.
Result<std::size_t> read_attested(std::span<const std::uint8_t> rest, AuthenticatorData& data) {
  using Length = Result<std::size_t>;
  // These 18 bytes are the AAGUID and the id length, so the two length bytes read below are in
  // range.
  if (rest.size() < kAaguidLength + 2) {
    return Length::failure("attested credential data is cut short");
  }
  AttestedCredentialData attested;
  attested.aaguid.assign(rest.begin(), rest.begin() + kAaguidLength);
  // The high byte comes first: 01 00 gives 256.
  const std::size_t id_length = (std::size_t{rest[kAaguidLength]} << 8) | rest[kAaguidLength + 1];
  if (id_length > kMaxCredentialIdLength) {
    return Length::failure("credential id of " + std::to_string(id_length) +
                           " bytes, longer than 1023");
  }
  std::size_t at = kAaguidLength + 2;
  // The subtraction cannot wrap after the first size check. With 20 bytes in `rest`, 2 are left
  // for the id, so an id length of 3 is refused.
  if (rest.size() - at < id_length) {
    return Length::failure("attested credential data is cut short");
  }
  attested.credential_id.assign(rest.begin() + at, rest.begin() + at + id_length);
  at += id_length;
  // The key has no length field; its CBOR item shows where it ends, and what follows is left for
  // the caller.
  const auto key = internal::load_first_cbor_item(rest.subspan(at));
  if (!key) {
    return Length::failure("the credential public key is not one well-formed CBOR item");
  }
  attested.credential_public_key.assign(rest.begin() + at, rest.begin() + at + key->length);
  // Stored last, so a failure leaves `data` without a half-read credential.
  data.attested = std::move(attested);
  return at + key->length;
}

// Appends the low `length` bytes, highest first: 0x0123 with length 2 is shifted by 8, then by 0,
// and gives 01 23.
void append_big_endian(Bytes& out, std::uint32_t value, int length) {
  for (int shift = 8 * (length - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

}  // namespace

Bytes write_authenticator_data(const AuthenticatorData& data) {
  using namespace authenticator_flags;
  assert(data.rp_id_hash.size() == kRpIdHashLength);
  // The reader goes by the flags alone, so a flag that disagrees with its optional would make it
  // misread or refuse the bytes.
  assert(((data.flags & kAttestedCredentialData) != 0) == data.attested.has_value());
  assert(((data.flags & kExtensionData) != 0) == data.extensions.has_value());
  Bytes out(data.rp_id_hash.begin(), data.rp_id_hash.end());
  out.push_back(data.flags);
  append_big_endian(out, data.sign_count, 4);
  if (data.attested) {
    const AttestedCredentialData& attested = *data.attested;
    assert(attested.aaguid.size() == kAaguidLength);
    assert(attested.credential_id.size() <= kMaxCredentialIdLength);
    out.insert(out.end(), attested.aaguid.begin(), attested.aaguid.end());
    append_big_endian(out, static_cast<std::uint32_t>(attested.credential_id.size()), 2);
    out.insert(out.end(), attested.credential_id.begin(), attested.credential_id.end());
    out.insert(out.end(), attested.credential_public_key.begin(),
               attested.credential_public_key.end());
  }
  if (data.extensions) {
    out.insert(out.end(), data.extensions->begin(), data.extensions->end());
  }
  return out;
}

Result<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedLength) {
    return R::failure("authenticator data is " + std::to_string(bytes.size()) +
                      " bytes, shorter than 37");
  }
  AuthenticatorData data;
  data.rp_id_hash.assign(bytes.begin(), bytes.begin() + kRpIdHashLength);
  data.flags = bytes[32];
  // Each byte is widened before the shift, since 0x80 or more shifted by 24 would not fit a signed
  // int.
  data.sign_count = (std::uint32_t{bytes[33]} << 24) | (std::uint32_t{bytes[34]} << 16) |
                    (std::uint32_t{bytes[35]} << 8) | std::uint32_t{bytes[36]};
  std::span<const std::uint8_t> rest = bytes.subspan(kFixedLength);
  if (data.flags & authenticator_flags::kAttestedCredentialData) {
    const auto length = read_attested(rest, data);
    if (!length) {
      return R::failure(length.error());
    }
    rest = rest.subspan(length.value());
  }
  if (data.flags & authenticator_flags::kExtensionData) {
    const auto extensions = internal::load_first_cbor_item(rest);
    if (!extensions || !cbor_isa_map(extensions->item.get())) {
      return R::failure("the extensions are not one CBOR map");
    }
    // The raw encoding is kept, so writing it again gives the same bytes.
    data.extensions.emplace(rest.begin(), rest.begin() + extensions->length);
    rest = rest.subspan(extensions->length);
  }
  // With neither optional flag set, an input of 40 bytes leaves 3 here and is refused.
  if (!rest.empty()) {
    return R::failure("authenticator data has " + std::to_string(rest.size()) + " bytes too many");
  }
  return data;
}

}  // namespace webauthn

/*
 * Parses authenticator data front to back over a shrinking view of the unread bytes: the fixed
 * header, then the credential data and the extensions if their flags are set, and last a check
 * that nothing is left. The first problem ends the parse with an error text. The two CBOR parts
 * have no length field, so the CBOR loader tells how many bytes each took. The extensions are
 * checked but not kept.
 */
#include "apps/quorvalin_autofill/webauthn/authenticator_data.hpp"

#include <string>

#include "apps/quorvalin_autofill/webauthn/internal/cbor_item.hpp"

namespace quorvalin_autofill::webauthn {

namespace {

constexpr std::size_t kFixedLength = 32 + 1 + 4;
constexpr std::size_t kAaguidLength = 16;
constexpr std::size_t kMaxCredentialIdLength = 1023;

using R = Result<AuthenticatorData>;

// Reads the attested credential data at the start of `rest` into `data` and returns how many
// bytes it took, or the error.
Result<std::size_t> read_attested(std::span<const std::uint8_t> rest, AuthenticatorData& data) {
  using Length = Result<std::size_t>;
  if (rest.size() < kAaguidLength + 2) {
    return Length::failure("attested credential data is cut short");
  }
  AttestedCredentialData attested;
  attested.aaguid.assign(rest.begin(), rest.begin() + kAaguidLength);
  // Big-endian: 0x03 0xFF gives 1023, the longest id accepted, and 0x04 0x00 gives 1024, which is
  // refused.
  const std::size_t id_length = (std::size_t{rest[kAaguidLength]} << 8) | rest[kAaguidLength + 1];
  if (id_length > kMaxCredentialIdLength) {
    return Length::failure("credential id of " + std::to_string(id_length) +
                           " bytes, longer than 1023");
  }
  std::size_t at = kAaguidLength + 2;
  // The subtraction cannot wrap, because the first check made sure that at least 18 bytes are
  // there.
  if (rest.size() - at < id_length) {
    return Length::failure("attested credential data is cut short");
  }
  attested.credential_id.assign(rest.begin() + at, rest.begin() + at + id_length);
  at += id_length;
  const auto key = internal::load_first_cbor_item(rest.subspan(at));
  if (!key) {
    return Length::failure("the credential public key is not one well-formed CBOR item");
  }
  attested.credential_public_key.assign(rest.begin() + at, rest.begin() + at + key->length);
  // Stored only after all parts were read, so a failure leaves data.attested empty.
  data.attested = std::move(attested);
  return at + key->length;
}

}  // namespace

Result<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedLength) {
    return R::failure("authenticator data is " + std::to_string(bytes.size()) +
                      " bytes, shorter than 37");
  }
  AuthenticatorData data;
  data.rp_id_hash.assign(bytes.begin(), bytes.begin() + 32);
  data.flags = bytes[32];
  // Each byte is widened first; as a plain int, a byte of 0x80 or more shifted by 24 would not
  // fit.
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
    rest = rest.subspan(extensions->length);
  }
  // With both flags clear, whatever follows the header ends up here: 40 bytes in all are reported
  // as 3 too many.
  if (!rest.empty()) {
    return R::failure("authenticator data has " + std::to_string(rest.size()) + " bytes too many");
  }
  return data;
}

}  // namespace quorvalin_autofill::webauthn

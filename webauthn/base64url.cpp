/*
 * Both directions go through the shared base64 codec with the URL alphabet fixed; encoding leaves
 * the padding off, and a decoding failure reaches the caller as an empty optional without its
 * cause.
 */
#include "webauthn/base64url.hpp"

#include "core/encoding/base64.hpp"

namespace webauthn {

namespace encoding = desktop_core::encoding;

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  return encoding::encode_base64(bytes, encoding::Base64Alphabet::Url,
                                 encoding::Base64Padding::Without);
}

std::optional<Bytes> decode_base64url(std::string_view text) {
  auto bytes = encoding::decode_base64(text, encoding::Base64Alphabet::Url);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(bytes).value();
}

}  // namespace webauthn

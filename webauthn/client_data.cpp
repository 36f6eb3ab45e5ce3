/*
 * Builds the client data as text piece by piece, so the order of the appends is the order of the
 * members, and hashes bytes with OpenSSL. String values pass through append_json_string, which
 * adds the quotes itself; member names and the crossOrigin booleans are written as literals.
 */
#include "webauthn/client_data.hpp"

#include <openssl/sha.h>

namespace webauthn {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up is negative and would pass the `< 0x20` test
    // below; the unsigned value keeps it out.
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20) {
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string_view ceremony_type_name(CeremonyType type) {
  return type == CeremonyType::Create ? "webauthn.create" : "webauthn.get";
}

std::string client_data_json(CeremonyType type, std::span<const std::uint8_t> challenge,
                             const Origin& origin, const std::optional<Origin>& top_origin) {
  std::string out = "{\"type\":";
  append_json_string(out, ceremony_type_name(type));
  out += ",\"challenge\":";
  append_json_string(out, encode_base64url(challenge));
  out += ",\"origin\":";
  append_json_string(out, origin.serialize());
  if (!top_origin) {
    out += ",\"crossOrigin\":false}";
    return out;
  }
  out += ",\"crossOrigin\":true,\"topOrigin\":";
  append_json_string(out, top_origin->serialize());
  out += '}';
  return out;
}

Bytes sha256(std::span<const std::uint8_t> data) {
  // Sized before the call, because SHA256 writes the digest straight into this storage.
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

Bytes sha256(std::string_view data) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace webauthn

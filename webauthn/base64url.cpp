/*
 * Encodes bytes as base64url without padding, and decodes through a table built at compile time
 * from the same alphabet. The decoder takes padded or unpadded text but returns nothing for a
 * foreign character, an impossible length or leftover bits that are not zero.
 */
#include "webauthn/base64url.hpp"

#include <array>

namespace webauthn {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

}  // namespace

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The exact length, rounded up: 1, 2 and 3 bytes take 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  // The last character is filled up with zero bits: FF alone becomes "_w".
  if (rest == 1) {
    out += kAlphabet[bytes[i] >> 2];
    out += kAlphabet[(bytes[i] & 0x03) << 4];
  } else if (rest == 2) {
    const std::uint32_t group = (bytes[i] << 8) | bytes[i + 1];
    out += kAlphabet[(group >> 10) & 0x3F];
    out += kAlphabet[(group >> 4) & 0x3F];
    out += kAlphabet[(group << 2) & 0x3F];
  }
  return out;
}

std::optional<Bytes> decode_base64url(std::string_view text) {
  // Padding is accepted only where it completes the last group of four.
  if (text.size() % 4 == 0 && !text.empty()) {
    std::size_t padding = 0;
    // At most two are stripped; a third "=" then fails the table lookup.
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
      ++padding;
    }
    text.remove_suffix(padding);
  }
  // A lone last character holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : text) {
    const std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
    if (value == kInvalid) {
      return std::nullopt;
    }
    bits = (bits << 6) | value;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      // Keeps only the bits not yet written, so `bits` never holds more than 12.
      bits &= (1u << bit_count) - 1;
    }
  }
  // "_w" decodes to FF, but "_x" leaves a 1 here and is refused, so the two cannot stand for the
  // same byte.
  if (bits != 0) {
    return std::nullopt;  // a last character with unused bits set
  }
  return out;
}

}  // namespace webauthn

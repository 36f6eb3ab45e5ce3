/*
 * Decodes in one pass: padding is stripped first, then a table built at compile time maps each
 * remaining byte to its six-bit value or to a rejection, and whole bytes are emitted as bits
 * accumulate.
 */
#include "autofill_provider/messages/base64.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace autofill_provider {
namespace {

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

}  // namespace

ReadResult<Bytes> decode_base64(std::string_view text) {
  using Result = ReadResult<Bytes>;
  std::string_view symbols = text;
  // At most two '=' go, and only from a complete group: in "QQ=" the sign stays and fails below at
  // offset 2.
  if (text.size() % 4 == 0 && !text.empty()) {
    std::size_t padding = 0;
    while (padding < 2 && symbols.ends_with('=')) {
      symbols.remove_suffix(1);
      ++padding;
    }
  }
  // A single leftover symbol carries six bits, too few for a byte.
  if (symbols.size() % 4 == 1) {
    return Result::failure("invalid base64 length " + std::to_string(text.size()));
  }
  Bytes bytes;
  bytes.reserve(symbols.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::uint8_t sextet = kDecode[static_cast<unsigned char>(symbols[i])];
    if (sextet == kInvalid) {
      return Result::failure("invalid base64 character at offset " + std::to_string(i));
    }
    bits = (bits << 6) | sextet;
    bit_count += 6;
    // For "QUI=", Q (16) and U (20) give 1044 in 12 bits: 65 is emitted and the low four bits, 4,
    // are kept for the next symbol.
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Two or four bits are left over after a partial group; encoders set them to zero.
  if (bits != 0) {
    // "QR==" ends here with 1 left over, reported at offset 1.
    return Result::failure("invalid base64 character at offset " +
                           std::to_string(symbols.size() - 1));
  }
  return bytes;
}

}  // namespace autofill_provider

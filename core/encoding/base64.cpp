/*
 * Converts bytes to base64 text and back, in either alphabet. Encoding packs three bytes into a
 * 24-bit group and writes it as 6-bit symbols; decoding looks each symbol up in a table built at
 * compile time and collects the bits until a byte is full. The encoder leaves unused low bits zero
 * and the decoder insists on that.
 */
#include "core/encoding/base64.hpp"

#include <array>

namespace desktop_core::encoding {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Symbol values stop at 63, so this cannot collide with one.
constexpr std::uint8_t kInvalid = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view alphabet) {
  DecodeTable table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr DecodeTable kDecodeStandard = make_decode_table(kStandard);
constexpr DecodeTable kDecodeUrl = make_decode_table(kUrl);

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
  const std::string_view symbols = alphabet == Base64Alphabet::Standard ? kStandard : kUrl;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero: "f" (0x66) gives 25 and 32, hence "Zg".
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out += symbols[(group >> 18) & 0x3F];
    out += symbols[(group >> 12) & 0x3F];
    if (left > 1) {
      out += symbols[(group >> 6) & 0x3F];
    }
    if (left > 2) {
      out += symbols[group & 0x3F];
    }
  }
  if (padding == Base64Padding::With) {
    // The outer remainder turns 4 into 0, so complete groups gain no padding.
    out.append((4 - out.size() % 4) % 4, '=');
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64Alphabet alphabet) {
  using Decoded = Result<std::vector<std::uint8_t>>;
  const DecodeTable& decode = alphabet == Base64Alphabet::Standard ? kDecodeStandard : kDecodeUrl;
  std::string_view symbols = text;
  // Padding is stripped only from a text of whole groups. "Zg=" keeps its '=', which the table
  // then rejects at offset 2.
  if (text.size() % 4 == 0 && !text.empty()) {
    std::size_t padding = 0;
    while (padding < 2 && symbols.ends_with('=')) {
      symbols.remove_suffix(1);
      ++padding;
    }
  }
  // A lone symbol carries six bits, too few for a byte.
  if (symbols.size() % 4 == 1) {
    return Decoded::failure("invalid base64 length " + std::to_string(text.size()));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(symbols.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::uint8_t sextet = decode[static_cast<unsigned char>(symbols[i])];
    if (sextet == kInvalid) {
      return Decoded::failure("invalid base64 character at offset " + std::to_string(i));
    }
    bits = (bits << 6) | sextet;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      // Keeps only the bits not yet output, which the final check relies on. For "Zh", 12 bits
      // hold 1633: 102 ('f') is output and 1 remains, so the text is refused.
      bits &= (1u << bit_count) - 1;
    }
  }
  // Two or four bits are left over after a partial group; encoders set them to zero.
  if (bits != 0) {
    return Decoded::failure("invalid base64 character at offset " +
                            std::to_string(symbols.size() - 1));
  }
  return bytes;
}

}  // namespace desktop_core::encoding

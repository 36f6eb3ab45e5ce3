#include "apps/quorvalin_desktop/authenticator/cbor_item.hpp"

#include <cstdlib>
#include <string>

#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"

namespace quorvalin_desktop::cbor {
namespace {

Item checked(cbor_item_t* item) {
  if (item == nullptr) {
    throw CryptoError("libcbor could not allocate an item");
  }
  return Item(item);
}

// libcbor encodes an integer in the width of the builder it came from, so the narrowest builder
// that holds the value gives the shortest (canonical) form.
Item unsigned_item(std::uint64_t value, bool negative) {
  if (value <= 0xFF) {
    const auto v = static_cast<std::uint8_t>(value);
    return checked(negative ? cbor_build_negint8(v) : cbor_build_uint8(v));
  }
  if (value <= 0xFFFF) {
    const auto v = static_cast<std::uint16_t>(value);
    return checked(negative ? cbor_build_negint16(v) : cbor_build_uint16(v));
  }
  if (value <= 0xFFFFFFFF) {
    const auto v = static_cast<std::uint32_t>(value);
    return checked(negative ? cbor_build_negint32(v) : cbor_build_uint32(v));
  }
  return checked(negative ? cbor_build_negint64(value) : cbor_build_uint64(value));
}

}  // namespace

Item integer(std::int64_t value) {
  // CBOR's negative integers carry -1 - value.
  return value >= 0 ? unsigned_item(static_cast<std::uint64_t>(value), false)
                    : unsigned_item(static_cast<std::uint64_t>(-1 - value), true);
}

Item byte_string(std::span<const std::uint8_t> bytes) {
  return checked(cbor_build_bytestring(bytes.data(), bytes.size()));
}

Item text(std::string_view value) {
  return checked(cbor_build_stringn(value.data(), value.size()));  // libcbor copies the characters
}

Item map(std::size_t size) {
  return checked(cbor_new_definite_map(size));
}

void add(const Item& map, const Item& key, const Item& value) {
  // cbor_map_add takes a reference to each item of the pair.
  if (!cbor_map_add(map.get(), cbor_pair{.key = key.get(), .value = value.get()})) {
    throw CryptoError("libcbor could not add a map entry");
  }
}

Bytes serialize(const Item& item) {
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  const std::size_t length = cbor_serialize_alloc(item.get(), &buffer, &capacity);
  if (length == 0) {
    std::free(buffer);
    throw CryptoError("libcbor could not serialize an item");
  }
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

}  // namespace quorvalin_desktop::cbor

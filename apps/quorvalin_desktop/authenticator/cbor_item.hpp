#pragma once
// Owning handles for libcbor items, and the builders that throw instead of returning null.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <cbor.h>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop::cbor {

struct Release {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
// One reference to an item; released (and freed with its last reference) on destruction.
using Item = std::unique_ptr<cbor_item_t, Release>;

Item integer(std::int64_t value);
Item byte_string(std::span<const std::uint8_t> bytes);
Item text(std::string_view value);
// A definite map with room for `size` pairs.
Item map(std::size_t size);
// Adds a pair to `map`, which takes its own references to both items.
void add(const Item& map, const Item& key, const Item& value);
// The item's CBOR encoding.
Bytes serialize(const Item& item);

}  // namespace quorvalin_desktop::cbor

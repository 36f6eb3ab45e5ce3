#pragma once
// Owning libcbor items: the builders the writers use, and the strict loading and map lookups the
// readers use.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <cbor.h>

#include "webauthn/base64url.hpp"

namespace webauthn::internal {

struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
// One reference to an item; released (and freed with its last reference) on destruction.
using CborItem = std::unique_ptr<cbor_item_t, CborRelease>;

// Builders. Each integer takes its shortest encoding, and map entries keep the order they are
// added in, so a writer that adds them in CTAP2's canonical order writes canonical CBOR. libcbor
// failing to allocate throws std::bad_alloc.
CborItem build_integer(std::int64_t value);
CborItem build_bytes(std::span<const std::uint8_t> bytes);
CborItem build_text(std::string_view text);
// A definite map with room for `size` entries.
CborItem build_map(std::size_t size);
// Adds an entry to `map`, which takes its own references to both items.
// REQUIRES: cbor_isa_map(map.get()) and the map has room left.
void add_entry(const CborItem& map, const CborItem& key, const CborItem& value);
// The item's CBOR encoding.
Bytes serialize(const cbor_item_t* item);

// The first CBOR item of `bytes` and the number of bytes it took; no item when they do not start
// with a well-formed one, or when it nests deeper than kMaxCborDepth (no attestation comes near).
// The item's structure is walked before it is built: libcbor reserves a definite container's
// storage from its declared size, so five bytes declaring 2^32 map entries would otherwise have it
// ask for 64 GiB.
constexpr unsigned kMaxCborDepth = 16;
struct LoadedCbor {
  CborItem item;
  std::size_t length = 0;
};
std::optional<LoadedCbor> load_first_cbor_item(std::span<const std::uint8_t> bytes);

// The value of the map entry whose key is the text `key` or the integer `key`; nullptr when there
// is none. `*duplicate` is set when the key occurs more than once.
// REQUIRES: cbor_isa_map(map). The result is owned by `map`.
const cbor_item_t* find_text_key(const cbor_item_t* map, std::string_view key, bool* duplicate);
const cbor_item_t* find_int_key(const cbor_item_t* map, std::int64_t key, bool* duplicate);

// The integer value of an unsigned or negative CBOR integer that fits in 64 signed bits.
std::optional<std::int64_t> cbor_integer(const cbor_item_t* item);

// The bytes of a definite-length byte string, or nothing for any other item.
std::optional<Bytes> cbor_bytes(const cbor_item_t* item);

}  // namespace webauthn::internal

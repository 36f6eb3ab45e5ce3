/*
 * Reads and writes CBOR through libcbor. Reading takes two passes: a streaming scan measures the
 * first item and limits its nesting, and only then does cbor_load build the tree from exactly that
 * many bytes. The lookups return pointers borrowed from that tree, while cbor_bytes copies.
 * Writing goes from the build functions through add_entry to serialize. Input that cannot be used
 * gives an empty optional, whereas a failed allocation while writing throws std::bad_alloc.
 */
#include "webauthn/internal/cbor_item.hpp"

#include <cassert>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace webauthn::internal {

namespace {

// Walks the first item's structure with libcbor's streaming decoder, which builds nothing and
// reserves nothing, to find where it ends and how deep it nests.
class StructureScan {
 public:
  bool done() const { return done_; }
  bool too_deep() const { return too_deep_; }

  // One table serves every scan, because the callbacks keep no state of their own; the scan they
  // act on comes in through the context pointer.
  static const cbor_callbacks& callbacks() {
    static const cbor_callbacks table = make_callbacks();
    return table;
  }

 private:
  // Marks a container of indefinite length in `open_`, where other entries count the items still
  // to come.
  static constexpr std::uint64_t kUntilBreak = std::numeric_limits<std::uint64_t>::max();

  static StructureScan& of(void* context) { return *static_cast<StructureScan*>(context); }

  // One item of the innermost open container is complete; a container whose last item this was
  // is complete in turn.
  void complete() {
    // For [1, [2, 3]] the stack goes {2}, {1} after the 1, {1, 2} at the inner array and {1, 1}
    // after the 2; the 3 then empties both levels and ends the scan.
    while (!open_.empty()) {
      if (open_.back() == kUntilBreak || --open_.back() > 0) {
        return;
      }
      open_.pop_back();
    }
    done_ = true;
  }
  void open(std::uint64_t items) {
    if (open_.size() >= kMaxCborDepth) {
      too_deep_ = true;
      open_.push_back(kUntilBreak);  // the scan is stopped below; keep the stack consistent
      return;
    }
    // An empty container gets no further event that could finish it, so it counts as complete at
    // once. The depth test comes first and therefore applies to empty containers too.
    if (items == 0) {
      complete();
    } else {
      open_.push_back(items);
    }
  }
  void close_indefinite() {
    if (!open_.empty() && open_.back() == kUntilBreak) {
      open_.pop_back();
    }
    // The closed container is itself one item of its parent, so the parent's count has to move on.
    complete();
  }

  static cbor_callbacks make_callbacks() {
    cbor_callbacks c = cbor_empty_callbacks;
    c.uint8 = c.negint8 = [](void* s, std::uint8_t) { of(s).complete(); };
    c.uint16 = c.negint16 = [](void* s, std::uint16_t) { of(s).complete(); };
    c.uint32 = c.negint32 = [](void* s, std::uint32_t) { of(s).complete(); };
    c.uint64 = c.negint64 = [](void* s, std::uint64_t) { of(s).complete(); };
    c.byte_string = c.string = [](void* s, cbor_data, std::size_t) { of(s).complete(); };
    // The chunks of an indefinite string arrive through the ordinary string callbacks and complete
    // items inside this open level, which only a break closes.
    c.byte_string_start = c.string_start = c.indef_array_start =
        c.indef_map_start = [](void* s) { of(s).open(kUntilBreak); };
    c.array_start = [](void* s, std::size_t n) { of(s).open(n); };
    c.map_start = [](void* s, std::size_t n) {
      // Keys and values count separately, so 3 pairs are 6 items. The cap keeps the doubling from
      // overflowing and from producing the mark for indefinite length.
      of(s).open(n > kUntilBreak / 2 ? kUntilBreak - 1 : 2 * std::uint64_t{n});
    };
    // A tag wraps exactly one item, so it also takes up a level of depth.
    c.tag = [](void* s, std::uint64_t) { of(s).open(1); };
    c.float2 = c.float4 = [](void* s, float) { of(s).complete(); };
    c.float8 = [](void* s, double) { of(s).complete(); };
    c.undefined = c.null = [](void* s) { of(s).complete(); };
    c.boolean = [](void* s, bool) { of(s).complete(); };
    c.indef_break = [](void* s) { of(s).close_indefinite(); };
    return c;
  }

  std::vector<std::uint64_t> open_;
  bool done_ = false;
  bool too_deep_ = false;
};

}  // namespace

namespace {

CborItem checked(cbor_item_t* item) {
  if (item == nullptr) {
    throw std::bad_alloc();
  }
  return CborItem(item);
}

// libcbor encodes an integer in the width of the builder it came from, so the narrowest builder
// that holds the value gives the shortest form.
CborItem unsigned_item(std::uint64_t value, bool negative) {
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

// So -7 is stored as 6 in the 8-bit negative form and -300 as 299 in the 16-bit one. The smallest
// int64 gives the largest, so the subtraction cannot overflow.
CborItem build_integer(std::int64_t value) {
  // CBOR's negative integers carry -1 - value.
  return value >= 0 ? unsigned_item(static_cast<std::uint64_t>(value), false)
                    : unsigned_item(static_cast<std::uint64_t>(-1 - value), true);
}

CborItem build_bytes(std::span<const std::uint8_t> bytes) {
  return checked(cbor_build_bytestring(bytes.data(), bytes.size()));
}

CborItem build_text(std::string_view text) {
  return checked(cbor_build_stringn(text.data(), text.size()));  // libcbor copies the characters
}

// `size` is the capacity in pairs, and add_entry relies on it: it must cover every entry added
// later.
CborItem build_map(std::size_t size) {
  return checked(cbor_new_definite_map(size));
}

void add_entry(const CborItem& map, const CborItem& key, const CborItem& value) {
  // cbor_map_add takes a reference to each item of the pair; it fails only on a full map.
  const bool added = cbor_map_add(map.get(), cbor_pair{.key = key.get(), .value = value.get()});
  assert(added);
  (void)added;
}

Bytes serialize(const cbor_item_t* item) {
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  const std::size_t length = cbor_serialize_alloc(item, &buffer, &capacity);
  // A length of zero is how libcbor reports failure, as even the smallest item takes one byte.
  if (length == 0) {
    std::free(buffer);
    throw std::bad_alloc();
  }
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

// A header can claim far more items than follow. The scan then runs out of input and returns
// before cbor_load could reserve space for the claimed count.
std::optional<LoadedCbor> load_first_cbor_item(std::span<const std::uint8_t> bytes) {
  StructureScan scan;
  std::size_t length = 0;
  while (!scan.done()) {
    const cbor_decoder_result step = cbor_stream_decode(
        bytes.data() + length, bytes.size() - length, &StructureScan::callbacks(), &scan);
    // Depth is tested after every step, so the scan ends at the first container beyond the limit.
    // Truncated and malformed input also leave here.
    if (step.status != CBOR_DECODER_FINISHED || scan.too_deep()) {
      return std::nullopt;
    }
    length += step.read;
  }
  cbor_load_result result;
  // Only the measured bytes are passed. Whatever follows the first item is left to the caller, who
  // can compare `length` with the input size.
  CborItem item(cbor_load(bytes.data(), length, &result));
  if (!item || result.error.code != CBOR_ERR_NONE || result.read != length) {
    return std::nullopt;
  }
  return LoadedCbor{std::move(item), length};
}

namespace {

template <class Matches>
const cbor_item_t* find_key(const cbor_item_t* map, Matches matches, bool* duplicate) {
  const cbor_pair* pairs = cbor_map_handle(map);
  const cbor_item_t* found = nullptr;
  *duplicate = false;
  // The loop does not stop at the first match, since a duplicate shows only by going on; with
  // several matches the last value is returned.
  for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
    if (!matches(pairs[i].key)) {
      continue;
    }
    if (found != nullptr) {
      *duplicate = true;
    }
    found = pairs[i].value;
  }
  return found;
}

}  // namespace

const cbor_item_t* find_text_key(const cbor_item_t* map, std::string_view key, bool* duplicate) {
  return find_key(
      map,
      [key](const cbor_item_t* candidate) {
        return cbor_isa_string(candidate) && cbor_string_is_definite(candidate) &&
               std::string_view(reinterpret_cast<const char*>(cbor_string_handle(candidate)),
                                cbor_string_length(candidate)) == key;
      },
      duplicate);
}

const cbor_item_t* find_int_key(const cbor_item_t* map, std::int64_t key, bool* duplicate) {
  // A key that is not an integer, or does not fit int64, yields an empty optional, which never
  // equals `key`.
  return find_key(
      map, [key](const cbor_item_t* candidate) { return cbor_integer(candidate) == key; },
      duplicate);
}

std::optional<std::int64_t> cbor_integer(const cbor_item_t* item) {
  const bool negative = cbor_isa_negint(item);
  if (!negative && !cbor_isa_uint(item)) {
    return std::nullopt;
  }
  const std::uint64_t value = cbor_get_int(item);
  // CBOR allows magnitudes up to 64 bits. The same limit serves both signs, because -1 - magnitude
  // reaches the smallest int64 exactly at the largest allowed magnitude.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto magnitude = static_cast<std::int64_t>(value);
  return negative ? -1 - magnitude : magnitude;
}

std::optional<Bytes> cbor_bytes(const cbor_item_t* item) {
  if (!cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) {
    return std::nullopt;
  }
  const unsigned char* data = cbor_bytestring_handle(item);
  return Bytes(data, data + cbor_bytestring_length(item));
}

}  // namespace webauthn::internal

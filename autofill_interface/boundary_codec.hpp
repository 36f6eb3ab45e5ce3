#pragma once
// The byte encoding of values inside the call boundary's buffers. Header-only: the front end and
// the core each compile it into themselves, so both halves read and write the same bytes as long as
// they were built from the same interface description (the fingerprints guard that).
//
// Encoding, walking the records' compile-time field lists in declaration order:
//   bool                 one byte, 0 or 1
//   i32, u32             four bytes, big-endian (two's complement for i32)
//   text                 u32 byte count, then the bytes; must be valid UTF-8
//   byte string          u32 byte count, then the bytes
//   list of X            u32 element count, then each element
//   optional X           one tag byte: 0 absent, 1 present followed by X
//   enumeration          u32 variant number, counted from 0 in declaration order
//   QuorvalinError       u32 variant number; the variant that carries a message (`Internal`) is
//                        followed by it as text
//   record               its fields, one after the other, with no count or separator
//
// `lift` must consume a buffer exactly: reading past its end and bytes left over after the value
// are both errors. Lifting never throws and never reads outside the given bytes, whatever they are.
// Lowering throws std::length_error for a text, byte string or list longer than a u32 can count.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "autofill_interface/describe.hpp"
#include "autofill_interface/errors.hpp"
#include "autofill_interface/records.hpp"
#include "platform/utf8.hpp"

namespace autofill_provider::boundary_codec {

enum class CodecError : std::uint8_t {
  ReadPastEnd,
  TrailingData,
  BadOptionalTag,
  BadEnumValue,
  InvalidUtf8,
  BadBoolean,
};

constexpr std::string_view error_text(CodecError error) {
  switch (error) {
    case CodecError::ReadPastEnd:
      return "Reading the requested value would read past the end of the buffer";
    case CodecError::TrailingData:
      return "The buffer still has data after lifting its containing value";
    case CodecError::BadOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case CodecError::BadEnumValue:
      return "Raw enum value doesn't match any cases";
    case CodecError::InvalidUtf8:
      return "Text in the buffer is not valid UTF-8";
    case CodecError::BadBoolean:
      return "Unexpected boolean byte; should be 0 or 1";
  }
  return "Unknown decoding error";
}

// The outcome of lifting: a value, or the first error met.
template <class T>
struct Lifted {
  std::optional<T> value;
  CodecError error = CodecError::ReadPastEnd;  // meaningful only without a value
  explicit operator bool() const { return value.has_value(); }
};

// Appends encoded values to a byte vector.
class BufferWriter {
 public:
  void write_u8(std::uint8_t value) { bytes_.push_back(value); }
  void write_u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void write_count(std::size_t count) {
    if (count > UINT32_MAX) {
      throw std::length_error("value too long for the call boundary");
    }
    write_u32(static_cast<std::uint32_t>(count));
  }
  void write_raw(const void* data, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads encoded values from a span. After the first error every read returns a default value and
// the error stays; callers check `failed()` once at the end (and inside loops, to stop early).
class BufferReader {
 public:
  explicit BufferReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool failed() const { return error_.has_value(); }
  std::optional<CodecError> error() const { return error_; }
  std::size_t remaining() const { return bytes_.size() - position_; }

  void fail(CodecError error) {
    if (!error_) {
      error_ = error;
    }
  }

  // The next `count` bytes, or an empty span (and ReadPastEnd) when fewer are left.
  std::span<const std::uint8_t> take(std::size_t count) {
    if (failed() || count > remaining()) {
      fail(CodecError::ReadPastEnd);
      return {};
    }
    auto out = bytes_.subspan(position_, count);
    position_ += count;
    return out;
  }
  std::uint8_t read_u8() {
    auto b = take(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint32_t read_u32() {
    auto b = take(4);
    if (b.empty()) {
      return 0;
    }
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::optional<CodecError> error_;
};

template <class T>
void write_value(BufferWriter& out, const T& value);
template <class T>
void read_value(BufferReader& in, T& out);

namespace detail {

inline void read_error(BufferReader& in, QuorvalinError& out) {
  using Kind = QuorvalinError::Kind;
  const std::uint32_t variant = in.read_u32();
  if (in.failed()) {
    return;
  }
  if (variant >= kVariantCount<Kind>) {
    in.fail(CodecError::BadEnumValue);
    return;
  }
  const auto kind = static_cast<Kind>(variant);
  std::string message;
  if (kind == QuorvalinError::kKindWithMessage) {
    read_value(in, message);
  }
  out = QuorvalinError::of(kind, std::move(message));
}

template <class T>
void read_list(BufferReader& in, std::vector<T>& out) {
  const std::uint32_t count = in.read_u32();
  out.clear();
  // Every element takes at least one byte, so the remaining size bounds a sane count; a larger
  // count fails at the end of the buffer without reserving memory for it first.
  out.reserve(std::min<std::size_t>(count, in.remaining()));
  for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
    read_value(in, out.emplace_back());
  }
}

}  // namespace detail

template <class T>
void write_value(BufferWriter& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.write_u8(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>) {
    out.write_u32(static_cast<std::uint32_t>(value));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    out.write_count(value.size());
    out.write_raw(value.data(), value.size());
  } else if constexpr (IsOptional<T>::value) {
    out.write_u8(value ? 1 : 0);
    if (value) {
      write_value(out, *value);
    }
  } else if constexpr (IsVector<T>::value) {
    out.write_count(value.size());
    for (const auto& element : value) {
      write_value(out, element);
    }
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(DescribedEnum<T>, "enumeration has no description");
    out.write_u32(static_cast<std::uint32_t>(value));
  } else if constexpr (std::is_same_v<T, QuorvalinError>) {
    out.write_u32(static_cast<std::uint32_t>(value.kind()));
    if (value.carries_message()) {
      write_value(out, value.message());
    }
  } else {
    static_assert(DescribedRecord<T>, "type has no boundary encoding");
    for_each_field(value, [&](std::string_view, const auto& field) { write_value(out, field); });
  }
}

template <class T>
void read_value(BufferReader& in, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    const std::uint8_t byte = in.read_u8();
    if (byte > 1) {
      in.fail(CodecError::BadBoolean);
    }
    out = byte == 1;
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>) {
    out = static_cast<T>(in.read_u32());
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
    const auto bytes = in.take(in.read_u32());
    if constexpr (std::is_same_v<T, std::string>) {
      if (!platform::is_valid_utf8(
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        in.fail(CodecError::InvalidUtf8);
        return;
      }
    }
    out.assign(bytes.begin(), bytes.end());
  } else if constexpr (IsOptional<T>::value) {
    const std::uint8_t tag = in.read_u8();
    if (tag == 1) {
      read_value(in, out.emplace());
    } else if (tag == 0) {
      out.reset();
    } else {
      in.fail(CodecError::BadOptionalTag);
    }
  } else if constexpr (IsVector<T>::value) {
    detail::read_list(in, out);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(DescribedEnum<T>, "enumeration has no description");
    const std::uint32_t variant = in.read_u32();
    if (variant >= kVariantCount<T>) {
      in.fail(CodecError::BadEnumValue);
      return;
    }
    out = static_cast<T>(variant);
  } else if constexpr (std::is_same_v<T, QuorvalinError>) {
    detail::read_error(in, out);
  } else {
    static_assert(DescribedRecord<T>, "type has no boundary encoding");
    for_each_field(out, [&](std::string_view, auto& field) {
      if (!in.failed()) {
        read_value(in, field);
      }
    });
  }
}

// The encoded bytes of `value`.
template <class T>
std::vector<std::uint8_t> lower(const T& value) {
  BufferWriter out;
  write_value(out, value);
  return out.take();
}

// Decodes one `T` that fills `bytes` exactly.
template <class T>
Lifted<T> lift(std::span<const std::uint8_t> bytes) {
  BufferReader in(bytes);
  // QuorvalinError has no default value; start from any variant, the read replaces it.
  T value = [] {
    if constexpr (std::is_same_v<T, QuorvalinError>) {
      return QuorvalinError::disconnected();
    } else {
      return T{};
    }
  }();
  read_value(in, value);
  if (!in.failed() && in.remaining() != 0) {
    in.fail(CodecError::TrailingData);
  }
  if (auto error = in.error()) {
    return {std::nullopt, *error};
  }
  return {std::move(value), {}};
}

}  // namespace autofill_provider::boundary_codec

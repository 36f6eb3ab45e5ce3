#include "autofill_provider/messages/request_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include <rapidjson/writer.h>

#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/text_scan.hpp"
#include "autofill_provider/messages/wire_names.hpp"
#include "platform/utf8.hpp"

namespace autofill_provider {
namespace {

// Lets the writer append straight to the caller's string. The string is grown ahead in large
// steps and written through a cursor, because a push_back per character dominated the writer's
// cost; `finish` trims it to what was written.
class AppendStream {
 public:
  using Ch = char;
  explicit AppendStream(std::string& out) : out_(out), used_(out.size()) { grow(kFirstReserve); }

  void Put(char c) {
    if (cursor_ == end_) {
      grow(1);
    }
    *cursor_++ = c;
  }
  void PutUnchecked(char c) { *cursor_++ = c; }
  void Reserve(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) {
      grow(count);
    }
  }
  void PutRun(std::string_view run) {
    Reserve(run.size());
    std::memcpy(cursor_, run.data(), run.size());
    cursor_ += run.size();
  }
  void Flush() {}
  void finish() { out_.resize(written()); }

 private:
  static constexpr std::size_t kFirstReserve = 512;

  std::size_t written() const { return used_ + static_cast<std::size_t>(cursor_ - begin_); }

  void grow(std::size_t count) {
    const std::size_t size = cursor_ == nullptr ? used_ : written();
    out_.resize(std::max(out_.size() * 2, size + count + kFirstReserve));
    begin_ = out_.data() + used_;
    cursor_ = out_.data() + size;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  std::size_t used_;  // what the string held before this stream started
  char* begin_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

// The writer reserves room before runs of characters; these let it skip the per-character check.
inline void PutReserve(AppendStream& stream, std::size_t count) {
  stream.Reserve(count);
}
inline void PutUnsafe(AppendStream& stream, char c) {
  stream.PutUnchecked(c);
}

// Strings are escaped and validated here rather than by the writer: the writer's own validation
// reads past the end of a text that ends inside a multi-byte sequence, and it looks at every
// byte on its own.
using JsonWriter = rapidjson::Writer<AppendStream, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     JsonAllocator, rapidjson::kWriteNoFlags>;

// The escape JSON prescribes for each byte below 0x20: a letter where it has one, else 'u'.
constexpr std::array<char, 0x20> kControlEscapes = {
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'b', 't', 'n', 'u', 'f', 'r', 'u', 'u',
    'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u', 'u'};

// The decimal text of every byte value.
struct ByteText {
  std::array<char, 3> digits{};
  std::size_t length = 0;
};

constexpr std::array<ByteText, 256> make_byte_texts() {
  std::array<ByteText, 256> table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    ByteText& text = table[value];
    if (value >= 100) {
      text.digits[text.length++] = static_cast<char>('0' + value / 100);
    }
    if (value >= 10) {
      text.digits[text.length++] = static_cast<char>('0' + value / 10 % 10);
    }
    text.digits[text.length++] = static_cast<char>('0' + value % 10);
  }
  return table;
}

constexpr std::array<ByteText, 256> kByteTexts = make_byte_texts();

class RequestWriter {
 public:
  explicit RequestWriter(std::string& out) : stream_(out), writer_(stream_, &stack_allocator_) {}

  bool message(const ExtensionRequestMessage& message) {
    return writer_.StartObject() && key(wire::kSequenceNumber) &&
           writer_.Uint(message.sequenceNumber) &&
           std::visit([this](const auto& request) { return request_part(request); },
                      message.request) &&
           writer_.EndObject();
  }

  // Trims the output to what was written. Call once, after a successful `message`.
  void finish() { stream_.finish(); }

  const std::string& error() const { return error_; }

 private:
  template <class Request>
  bool request_part(const Request& request) {
    if (!key(wire::kRequest) || !text(request_tag<Request>())) {
      return false;
    }
    if constexpr (std::is_same_v<Request, CancelRequest>) {
      return key(wire::kParams) && text(request.context);
    } else if constexpr (std::is_same_v<Request, LockStatusRequest> ||
                         std::is_same_v<Request, WindowHandleRequest>) {
      return true;  // these kinds carry no parameters, and the key is left out
    } else {
      return key(wire::kParams) && value(request);
    }
  }

  // One generic writer for every field type the records use.
  template <class T>
  bool value(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      return text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      return writer_.Bool(v);
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t>) {
      return writer_.Uint(v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return writer_.Int(v);
    } else if constexpr (DescribedEnum<T>) {
      const std::string_view name = wire::enum_text(v);
      if (name.empty()) {
        // Named as the field of that type is ("userVerification"): the type name, first letter
        // in lower case.
        std::string field(kEnumDescription<T>.type_name);
        field[0] = static_cast<char>(field[0] - 'A' + 'a');
        error_ = field + " holds no known variant";
        return false;
      }
      return text(name);
    } else if constexpr (IsOptional<T>::value) {
      return v ? value(*v) : writer_.Null();
    } else if constexpr (std::is_same_v<T, Bytes>) {
      return bytes(v);
    } else if constexpr (IsVector<T>::value) {
      if (!writer_.StartArray()) {
        return false;
      }
      for (const auto& element : v) {
        if (!value(element)) {
          return false;
        }
      }
      return writer_.EndArray();
    } else {
      static_assert(DescribedRecord<T>, "no JSON form for this type");
      bool ok = writer_.StartObject();
      for_each_field(v, [&](std::string_view name, const auto& field) {
        ok = ok && key(name) && value(field);
      });
      return ok && writer_.EndObject();
    }
  }

  // Byte strings are most of a message. The writer still places the separator before the array
  // (an empty raw value of array type), and the digits are copied straight to the stream from a
  // table: one integer value at a time through the writer cost three times as much.
  bool bytes(const Bytes& v) {
    if (!writer_.RawValue("", 0, rapidjson::kArrayType)) {
      return false;
    }
    stream_.Reserve(2 + v.size() * 4);
    stream_.PutUnchecked('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) {
        stream_.PutUnchecked(',');
      }
      const ByteText& text = kByteTexts[v[i]];
      for (std::size_t d = 0; d < text.length; ++d) {
        stream_.PutUnchecked(text.digits[d]);
      }
    }
    stream_.PutUnchecked(']');
    return true;
  }

  // Keys are the records' field names and the fixed message keys: plain ASCII identifiers that
  // need neither escaping nor validation, so they are copied as they stand, with the writer again
  // placing the separator.
  bool key(std::string_view name) {
    if (!writer_.RawValue("", 0, rapidjson::kStringType)) {
      return false;
    }
    stream_.Put('"');
    stream_.PutRun(name);
    stream_.Put('"');
    return true;
  }

  // Copies `s` in runs up to the next byte that needs escaping or is not ASCII, checking each
  // multi-byte character as it passes. On ill-formed UTF-8 the output is left half-written; the
  // caller discards it.
  bool text(std::string_view s) {
    if (s.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
      error_ = "string too long to write";
      return false;
    }
    if (!writer_.RawValue("", 0, rapidjson::kStringType)) {
      return false;
    }
    stream_.Put('"');
    std::size_t run = 0;
    for (std::size_t at = find_json_special(s, 0); at < s.size(); at = find_json_special(s, at)) {
      const auto byte = static_cast<unsigned char>(s[at]);
      if (byte >= 0x80) {
        const std::size_t length = platform::utf8_sequence_length(s, at);
        if (length == 0) {
          error_ = "string is not valid UTF-8";
          return false;
        }
        at += length;
        continue;
      }
      stream_.PutRun(s.substr(run, at - run));
      escape(byte);
      run = ++at;
    }
    stream_.PutRun(s.substr(run));
    stream_.Put('"');
    return true;
  }

  void escape(unsigned char byte) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    stream_.Reserve(6);
    stream_.PutUnchecked('\\');
    if (byte >= 0x20) {
      stream_.PutUnchecked(static_cast<char>(byte));  // '"' or '\\'
      return;
    }
    const char letter = kControlEscapes[byte];
    stream_.PutUnchecked(letter);
    if (letter == 'u') {
      stream_.PutUnchecked('0');
      stream_.PutUnchecked('0');
      stream_.PutUnchecked(kHexDigits[byte >> 4]);
      stream_.PutUnchecked(kHexDigits[byte & 0xF]);
    }
  }

  JsonAllocator stack_allocator_;  // spares the writer a heap-allocated allocator of its own
  AppendStream stream_;
  JsonWriter writer_;
  std::string error_;
};

}  // namespace

std::optional<std::string> write_request_message(const ExtensionRequestMessage& message,
                                                 std::string& out) {
  const std::size_t original_size = out.size();
  RequestWriter writer(out);
  if (writer.message(message)) {
    writer.finish();
    return std::nullopt;
  }
  out.resize(original_size);
  return writer.error().empty() ? std::string("JSON writer failed") : writer.error();
}

}  // namespace autofill_provider

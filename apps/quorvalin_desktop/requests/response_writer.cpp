/*
 * Serialises an answer straight into a string buffer, without building a JSON tree first. The type
 * held by the answer variant picks the branch: an error goes under the error key, a record under
 * the success key. Records are written generically from their field lists, so a new record needs
 * no writer of its own as long as its fields are strings, booleans or byte strings.
 */
#include "apps/quorvalin_desktop/requests/response_writer.hpp"

#include <type_traits>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "autofill_provider/messages/wire_names.hpp"
#include "core/encoding/base64.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void write_text(JsonWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Names go out through the same String call as values: RapidJSON's writer places colons and commas
// by counting what it has written at the current level. The field's type picks the value's form at
// compile time.
template <class Record>
void write_record(JsonWriter& writer, const Record& record) {
  writer.StartObject();
  ap::for_each_field(record, [&](std::string_view name, const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    write_text(writer, name);
    if constexpr (std::is_same_v<Field, std::string>) {
      write_text(writer, field);
    } else if constexpr (std::is_same_v<Field, bool>) {
      writer.Bool(field);
    } else if constexpr (std::is_same_v<Record, ap::WindowHandleQueryResponse>) {
      // The branch is chosen by the record, not the field, so this stops the build if that record
      // gains a field that is no string, boolean or byte string.
      static_assert(std::is_same_v<Field, ap::Bytes>);
      write_text(writer, encode_base64(field));  // the one byte string sent as text
    } else {
      static_assert(std::is_same_v<Field, ap::Bytes>, "no JSON form for this field");
      // The bytes 1 and 255 become [1,255].
      writer.StartArray();
      for (const std::uint8_t byte : field) {
        writer.Uint(byte);
      }
      writer.EndArray();
    }
  });
  writer.EndObject();
}

void write_error(JsonWriter& writer, const ap::QuorvalinError& error) {
  const std::string_view name = ap::QuorvalinError::variant_name(error.kind());
  // For the other kinds the name alone is sent, and the message is not written.
  if (error.kind() != ap::QuorvalinError::Kind::Internal) {
    write_text(writer, name);
    return;
  }
  writer.StartObject();
  write_text(writer, name);
  write_text(writer, error.message());
  writer.EndObject();
}

}  // namespace

std::string write_answer(std::uint32_t sequence_number, const Answer& answer) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  write_text(writer, ap::wire::kResponseSequenceNumber);
  writer.Uint(sequence_number);
  write_text(writer, ap::wire::kValue);
  writer.StartObject();
  std::visit(
      [&](const auto& value) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, ap::QuorvalinError>) {
          write_text(writer, ap::wire::kErr);
          write_error(writer, value);
        } else {
          write_text(writer, ap::wire::kOk);
          write_record(writer, value);
        }
      },
      answer);
  // Closes the inner value object, then the outer one; the text is complete JSON only after both.
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// For example, the two bytes 1 and 2 give "AQI=".
std::string encode_base64(const ap::Bytes& bytes) {
  namespace encoding = desktop_core::encoding;
  return encoding::encode_base64(bytes, encoding::Base64Alphabet::Standard,
                                 encoding::Base64Padding::With);
}

}  // namespace quorvalin_desktop

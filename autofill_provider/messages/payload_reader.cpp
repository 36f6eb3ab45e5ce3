#include "autofill_provider/messages/payload_reader.hpp"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "autofill_provider/messages/base64.hpp"
#include "autofill_provider/messages/text_scan.hpp"
#include "autofill_provider/messages/wire_names.hpp"
#include "core/json/reader.hpp"

namespace autofill_provider {
namespace {

// The last member named `name`: a payload is read into a generic value first, which keeps every
// duplicate, and the last one is the one that counts.
const JsonValue* find_last(const JsonValue& object, std::string_view name) {
  namespace json = desktop_core::json;
  return json::find_member(object, name, json::Duplicates::LastWins).value;
}

// Where in the payload a value sits; rendered into text only when an error names it.
struct PathStep {
  const PathStep* parent = nullptr;
  std::string_view field;  // empty for an array element
  std::size_t index = 0;
};

std::string render(const PathStep* step) {
  if (step == nullptr) {
    return {};
  }
  std::string out = render(step->parent);
  if (step->field.empty()) {
    out += "[" + std::to_string(step->index) + "]";
  } else {
    if (!out.empty()) {
      out += '.';
    }
    out += step->field;
  }
  return out;
}

// One generic reader for every field type the records use. Stops at the first error, whose text
// names the field (as a path from the payload's root) and what it should have held.
class PayloadReader {
 public:
  const std::optional<std::string>& error() const { return error_; }

  template <class Record>
  void read_record(const JsonValue& json, Record& record, const PathStep* path) {
    if (!json.IsObject()) {
      return fail(path, "an object");
    }
    for_each_field(record, [&](std::string_view name, auto& field) {
      if (error_) {
        return;
      }
      const PathStep step{path, name};
      const JsonValue* member = find_last(json, name);
      if (member == nullptr) {
        error_ = "missing field `" + render(&step) + "`";
      } else if constexpr (std::is_same_v<Record, WindowHandleQueryResponse> &&
                           std::is_same_v<std::remove_cvref_t<decltype(field)>, Bytes>) {
        read_base64(*member, field, &step);  // the one byte string sent as text
      } else {
        read(*member, field, &step);
      }
    });
  }

 private:
  template <class T>
  void read(const JsonValue& json, T& out, const PathStep* path) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (!json.IsString()) {
        return fail(path, "a string");
      }
      const std::string_view text(json.GetString(), json.GetStringLength());
      // An escape can decode to what is not UTF-8 (a lone surrogate); no record holds such text.
      if (const TextProblem problem = utf8_problem(text); problem != TextProblem::None) {
        error_ = "invalid field `" + render(path) + "`: " +
                 (problem == TextProblem::LoneSurrogate ? "lone surrogate in string"
                                                        : "invalid encoding in string");
        return;
      }
      out.assign(text);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!json.IsBool()) {
        return fail(path, "a boolean");
      }
      out = json.GetBool();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      if (!json.IsUint()) {
        return fail(path, "an integer from 0 to 4294967295");
      }
      out = json.GetUint();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      if (!json.IsInt()) {
        return fail(path, "an integer from -2147483648 to 2147483647");
      }
      out = json.GetInt();
    } else if constexpr (DescribedEnum<T>) {
      const auto value = json.IsString()
                             ? wire::enum_from_text<T>({json.GetString(), json.GetStringLength()})
                             : std::nullopt;
      if (!value) {
        return fail(path, wire::enum_texts<T>());
      }
      out = *value;
    } else if constexpr (IsOptional<T>::value) {
      if (json.IsNull()) {
        out.reset();
        return;
      }
      read(json, out.emplace(), path);
    } else if constexpr (std::is_same_v<T, Bytes>) {
      read_bytes(json, out, path);
    } else if constexpr (IsVector<T>::value) {
      if (!json.IsArray()) {
        return fail(path, "an array");
      }
      out.resize(json.Size());
      for (rapidjson::SizeType i = 0; i < json.Size() && !error_; ++i) {
        const PathStep step{path, {}, i};
        read(json[i], out[i], &step);
      }
    } else {
      static_assert(DescribedRecord<T>, "no JSON form for this type");
      read_record(json, out, path);
    }
  }

  // Byte strings are most of a payload, so they get a loop of their own.
  void read_bytes(const JsonValue& json, Bytes& out, const PathStep* path) {
    if (!json.IsArray()) {
      return fail(path, "an array");
    }
    const JsonValue* const begin = json.Begin();
    const JsonValue* const end = json.End();
    out.resize(static_cast<std::size_t>(end - begin));
    std::uint8_t* byte = out.data();
    for (const JsonValue* element = begin; element != end; ++element) {
      if (!element->IsUint() || element->GetUint() > std::numeric_limits<std::uint8_t>::max()) {
        const PathStep step{path, {}, static_cast<std::size_t>(element - begin)};
        return fail(&step, "an integer from 0 to 255");
      }
      *byte++ = static_cast<std::uint8_t>(element->GetUint());
    }
  }

  void read_base64(const JsonValue& json, Bytes& out, const PathStep* path) {
    if (!json.IsString()) {
      return fail(path, "a base64 string");
    }
    ReadResult<Bytes> bytes = decode_base64({json.GetString(), json.GetStringLength()});
    if (!bytes) {
      error_ = "invalid field `" + render(path) + "`: " + bytes.error();
      return;
    }
    out = std::move(bytes).value();
  }

  void fail(const PathStep* path, std::string_view expected) {
    const std::string where = path == nullptr ? "payload" : "field `" + render(path) + "`";
    error_ = "invalid " + where + ": expected " + std::string(expected);
  }

  std::optional<std::string> error_;
};

}  // namespace

template <class Record>
ReadResult<Record> convert_payload(const JsonValue& payload) {
  Record record;
  PayloadReader reader;
  reader.read_record(payload, record, nullptr);
  if (reader.error()) {
    return ReadResult<Record>::failure(*reader.error());
  }
  return record;
}

template ReadResult<Position> convert_payload(const JsonValue&);
template ReadResult<WindowDetails> convert_payload(const JsonValue&);
template ReadResult<PasskeyRegistrationRequest> convert_payload(const JsonValue&);
template ReadResult<PasskeyRegistrationResponse> convert_payload(const JsonValue&);
template ReadResult<PasskeyAssertionRequest> convert_payload(const JsonValue&);
template ReadResult<PasskeyAssertionWithoutUserInterfaceRequest> convert_payload(const JsonValue&);
template ReadResult<PasskeyAssertionResponse> convert_payload(const JsonValue&);
template ReadResult<NativeStatus> convert_payload(const JsonValue&);
template ReadResult<LockStatusResponse> convert_payload(const JsonValue&);
template ReadResult<WindowHandleQueryResponse> convert_payload(const JsonValue&);
template ReadResult<CredentialSignal> convert_payload(const JsonValue&);

}  // namespace autofill_provider

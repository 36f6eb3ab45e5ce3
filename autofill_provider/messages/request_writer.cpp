#include "autofill_provider/messages/request_writer.hpp"

#include <limits>
#include <type_traits>

#include <rapidjson/writer.h>

#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/wire_names.hpp"

namespace autofill_provider {
namespace {

// Lets the writer append straight to the caller's string, with no intermediate buffer.
class AppendStream {
 public:
  using Ch = char;
  explicit AppendStream(std::string& out) : out_(out) {}
  void Put(char c) { out_.push_back(c); }
  void Flush() {}

 private:
  std::string& out_;
};

// Validation keeps a malformed text from going out as malformed JSON.
using JsonWriter = rapidjson::Writer<AppendStream, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     JsonAllocator, rapidjson::kWriteValidateEncodingFlag>;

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
    } else if constexpr (std::is_same_v<T, UserVerification>) {
      const std::string_view name = wire::user_verification_text(v);
      if (name.empty()) {
        error_ = "userVerification holds no known variant";
        return false;
      }
      return text(name);
    } else if constexpr (IsOptional<T>::value) {
      return v ? value(*v) : writer_.Null();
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

  bool key(std::string_view name) {
    return writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }

  bool text(std::string_view s) {
    if (s.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
      error_ = "string too long to write";
      return false;
    }
    if (!writer_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()))) {
      error_ = "string is not valid UTF-8";
      return false;
    }
    return true;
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
    return std::nullopt;
  }
  out.resize(original_size);
  return writer.error().empty() ? std::string("JSON writer failed") : writer.error();
}

}  // namespace autofill_provider

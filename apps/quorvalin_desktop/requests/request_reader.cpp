/*
 * Turns one request text into either a typed message or a MalformedRequest with a reason. The text
 * is parsed whole, then the sequence number, the tag and the parameters are looked up in that
 * order, so an error found after the number can carry it. The tag selects a request type by
 * walking the variant at compile time, and that type decides how the parameters are converted. The
 * reverse lookup, from a request to its tag, uses the same tag function, so both directions agree.
 */
#include "apps/quorvalin_desktop/requests/request_reader.hpp"

#include <optional>

#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/wire_names.hpp"
#include "core/json/reader.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
using ap::ExtensionRequest;
using ap::JsonValue;

std::string quoted_name(std::string_view name) {
  return "`" + std::string(name) + "`";
}

namespace json = desktop_core::json;

// The first member called `name`, as the reader always took it.
const JsonValue* member(const JsonValue& object, std::string_view name) {
  return json::find_member(object, name, json::Duplicates::Refuse).value;
}

template <class Request>
ReadRequest read_params(std::uint32_t sequence_number, const JsonValue* params) {
  // These two types return before `params` is looked at, so even a wrongly typed one does not
  // matter.
  if constexpr (std::is_same_v<Request, ap::LockStatusRequest> ||
                std::is_same_v<Request, ap::WindowHandleRequest>) {
    return ap::ExtensionRequestMessage{sequence_number, Request{}};
  } else {
    // Null stands for an absent key; a literal `"params":null` is a present value and goes on to
    // the type checks below.
    if (params == nullptr) {
      return MalformedRequest{sequence_number, "missing " + quoted_name(ap::wire::kParams)};
    }
    if constexpr (std::is_same_v<Request, ap::CancelRequest>) {
      if (!params->IsString()) {
        return MalformedRequest{sequence_number, "invalid `params`: expected a string"};
      }
      // The explicit length keeps a text that contains an escaped NUL from being cut there.
      return ap::ExtensionRequestMessage{
          sequence_number, ap::CancelRequest{{params->GetString(), params->GetStringLength()}}};
    } else {
      ap::ReadResult<Request> record = ap::convert_payload<Request>(*params);
      if (!record) {
        return MalformedRequest{sequence_number, "in `params`: " + record.error()};
      }
      return ap::ExtensionRequestMessage{sequence_number, std::move(record).value()};
    }
  }
}

// Finds the alternative of ExtensionRequest whose tag is `tag`.
template <std::size_t I = 0>
ReadRequest read_tagged(std::string_view tag, std::uint32_t sequence_number,
                        const JsonValue* params) {
  if constexpr (I < std::variant_size_v<ExtensionRequest>) {
    using Request = std::variant_alternative_t<I, ExtensionRequest>;
    if (tag == ap::request_tag<Request>()) {
      return read_params<Request>(sequence_number, params);
    }
    return read_tagged<I + 1>(tag, sequence_number, params);
  } else {
    return MalformedRequest{sequence_number, "unknown request " + quoted_name(tag)};
  }
}

// Parses `text` as exactly one JSON value with the strict reader, iterative, so that deep nesting
// costs heap rather than stack. Strings are left to the parameter records' conversion, which
// refuses one that is no text; duplicates to the lookups above.
std::optional<std::string> parse_whole(std::string_view text, ap::JsonDocument& document) {
  // The result is an error, so an empty one means success; this function keeps that sense for its
  // caller.
  const auto error = json::read(
      text, document, {json::Duplicates::LastWins, json::kNoDepthLimit, json::Texts::Unchecked});
  if (!error) {
    return std::nullopt;
  }
  return "not JSON: " + error->detail + " (at offset " + std::to_string(error->offset) + ")";
}

}  // namespace

ReadRequest read_request_message(std::string_view text) {
  ap::JsonDocument document;
  if (auto error = parse_whole(text, document)) {
    return MalformedRequest{0, std::move(*error)};
  }
  // Any JSON value parses, `[1]` for example, so the object check has to come before the member
  // lookups.
  if (!document.IsObject()) {
    return MalformedRequest{0, "not a JSON object"};
  }
  const JsonValue* number = member(document, ap::wire::kSequenceNumber);
  // IsUint holds just for integers that fit 32 unsigned bits: 4294967295 passes, -1 and 4294967296
  // are refused.
  if (number == nullptr || !number->IsUint()) {
    return MalformedRequest{0, "missing or invalid " + quoted_name(ap::wire::kSequenceNumber) +
                                   ": expected an integer from 0 to 4294967295"};
  }
  const std::uint32_t sequence_number = number->GetUint();
  const JsonValue* tag = member(document, ap::wire::kRequest);
  if (tag == nullptr || !tag->IsString()) {
    return MalformedRequest{
        sequence_number,
        "missing or invalid " + quoted_name(ap::wire::kRequest) + ": expected a string"};
  }
  // The tag view and the parameter pointer refer into `document`, which lives until this call has
  // returned.
  return read_tagged({tag->GetString(), tag->GetStringLength()}, sequence_number,
                     member(document, ap::wire::kParams));
}

std::string_view request_tag_of(const ExtensionRequest& request) {
  return std::visit(
      [](const auto& alternative) {
        return ap::request_tag<std::remove_cvref_t<decltype(alternative)>>();
      },
      request);
}

}  // namespace quorvalin_desktop

/*
 * Reads options in steps: parse_root fills a document, root_object wraps its top object, and the
 * typed getters of ObjectReader take members out, giving further readers for nested objects and
 * arrays. The getters all reach find, directly or through one another, so the duplicate check
 * covers each member that is asked for. Failures travel outward as texts in Result, worded where
 * the path is known. Readers hold references into the document, which must stay alive and
 * unchanged while they are in use.
 */
#include "webauthn/internal/json_members.hpp"

#include "core/json/reader.hpp"
#include "platform/utf8.hpp"

namespace webauthn::internal {

namespace {

std::string_view text_of(const JsonValue& value) {
  return {value.GetString(), value.GetStringLength()};
}

}  // namespace

JsonPath JsonPath::member(std::string_view name) const {
  // The root's path is empty, so its members get no leading dot: "user" from the root, then
  // "user.id" from that.
  return JsonPath(text_.empty() ? std::string(name) : text_ + "." + std::string(name));
}

JsonPath JsonPath::element(std::size_t index) const {
  return JsonPath(text_ + "[" + std::to_string(index) + "]");
}

std::string JsonPath::quoted() const {
  return text_.empty() ? "options" : "`" + text_ + "`";
}

Result<const JsonValue*> ObjectReader::find(std::string_view name) const {
  namespace json = desktop_core::json;
  // A duplicate is tested before the value is used, so no caller has to choose between two members
  // of one name. Members that are never looked up are not checked.
  const auto found = json::find_member(object_, name, json::Duplicates::Refuse);
  if (found.duplicate) {
    return Result<const JsonValue*>::failure("duplicate member " + path_.member(name).quoted());
  }
  return found.value;
}

Result<const JsonValue*> ObjectReader::require(std::string_view name) const {
  auto found = find(name);
  // A failed find skips this test and is returned unchanged, so a duplicate keeps its own error
  // instead of being reported as missing.
  if (found && found.value() == nullptr) {
    return Result<const JsonValue*>::failure("missing member " + path_.member(name).quoted());
  }
  return found;
}

Result<std::optional<std::string>> ObjectReader::optional_string(std::string_view name) const {
  using R = Result<std::optional<std::string>>;
  const auto found = find(name);
  if (!found) {
    return R::failure(found.error());
  }
  if (found.value() == nullptr) {
    return std::optional<std::string>{};
  }
  // A JSON null is a member that is present with the wrong type: it fails here and does not count
  // as absent. The object and array getters treat it the same way.
  if (!found.value()->IsString()) {
    return R::failure(path_.member(name).quoted() + " must be a string");
  }
  // The parser checks the raw bytes, but writes an escaped lone surrogate ("\udc00") into the
  // string as it stands.
  const std::string_view text = text_of(*found.value());
  if (!platform::is_valid_utf8(text)) {
    return R::failure(path_.member(name).quoted() + " is not valid UTF-8");
  }
  return std::optional<std::string>{std::string(text)};
}

Result<std::string> ObjectReader::required_string(std::string_view name) const {
  using R = Result<std::string>;
  const auto found = require(name);
  if (!found) {
    return R::failure(found.error());
  }
  // Looks the member up a second time to share the type and UTF-8 checks. As require has ruled out
  // a missing member, a successful result here holds a string, which the dereference below relies
  // on.
  auto text = optional_string(name);
  if (!text) {
    return R::failure(text.error());
  }
  return std::move(*text.value());
}

Result<Bytes> ObjectReader::required_base64url(std::string_view name) const {
  using R = Result<Bytes>;
  const auto text = required_string(name);
  if (!text) {
    return R::failure(text.error());
  }
  // The empty text decodes to no bytes and succeeds, so a caller that needs a non-empty value has
  // to check the length itself.
  auto bytes = decode_base64url(text.value());
  if (!bytes) {
    return R::failure(path_.member(name).quoted() + " is not base64url");
  }
  return std::move(*bytes);
}

Result<std::int32_t> ObjectReader::required_int32(std::string_view name) const {
  using R = Result<std::int32_t>;
  const auto found = require(name);
  if (!found) {
    return R::failure(found.error());
  }
  // IsInt tests both kind and range: -257 passes, while 2147483648, a fraction or a number in
  // quotes fails.
  if (!found.value()->IsInt()) {
    return R::failure(path_.member(name).quoted() + " must be a 32-bit integer");
  }
  return std::int32_t{found.value()->GetInt()};
}

Result<std::optional<ObjectReader>> ObjectReader::optional_object(std::string_view name) const {
  using R = Result<std::optional<ObjectReader>>;
  const auto found = find(name);
  if (!found) {
    return R::failure(found.error());
  }
  if (found.value() == nullptr) {
    return std::optional<ObjectReader>{};
  }
  if (!found.value()->IsObject()) {
    return R::failure(path_.member(name).quoted() + " must be an object");
  }
  // The nested reader refers to the value inside the same document and carries the longer path, so
  // errors from it name the member from the root down.
  return std::optional<ObjectReader>{ObjectReader(*found.value(), path_.member(name))};
}

Result<ObjectReader> ObjectReader::required_object(std::string_view name) const {
  using R = Result<ObjectReader>;
  const auto found = require(name);
  if (!found) {
    return R::failure(found.error());
  }
  auto object = optional_object(name);
  if (!object) {
    return R::failure(object.error());
  }
  return std::move(*object.value());
}

Result<std::vector<ObjectReader>> ObjectReader::object_array(std::string_view name,
                                                             bool required) const {
  using R = Result<std::vector<ObjectReader>>;
  // `required` decides only about a missing member; an empty array is accepted either way. Without
  // it, the caller cannot tell a missing member from an empty array, as both give an empty list.
  const auto found = required ? require(name) : find(name);
  if (!found) {
    return R::failure(found.error());
  }
  std::vector<ObjectReader> elements;
  if (found.value() == nullptr) {
    return elements;
  }
  const JsonPath path = path_.member(name);
  if (!found.value()->IsArray()) {
    return R::failure(path.quoted() + " must be an array");
  }
  const JsonValue& array = *found.value();
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
    // One element of another type fails the whole array, with its index counted from 0: the third
    // entry of `excludeCredentials` is reported as `excludeCredentials[2]`.
    if (!array[i].IsObject()) {
      return R::failure(path.element(i).quoted() + " must be an object");
    }
    elements.emplace_back(array[i], path.element(i));
  }
  return elements;
}

std::optional<std::string> parse_root(std::string_view text, rapidjson::Document& document) {
  namespace json = desktop_core::json;
  // Duplicates and texts are let through at this stage, so a repeated name in a member nobody
  // reads does not fail the options. Tightening these settings would refuse such input and lose
  // the member's path in the error.
  const auto error = json::read(
      text, document, {json::Duplicates::LastWins, json::kNoDepthLimit, json::Texts::Unchecked});
  if (!error) {
    return std::nullopt;
  }
  return "options are not JSON: " + error->detail + " (at offset " + std::to_string(error->offset) +
         ")";
}

Result<ObjectReader> root_object(const JsonValue& root) {
  if (!root.IsObject()) {
    return Result<ObjectReader>::failure("options must be a JSON object");
  }
  // The empty path marks the root, which JsonPath::quoted prints as "options".
  return ObjectReader(root, JsonPath());
}

}  // namespace webauthn::internal

#pragma once
// Reading the members of a JSON object strictly: a member occurs at most once, has the type the
// reader asks for, and every error names the member by its path ("user.id",
// "excludeCredentials[2].id").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "webauthn/base64url.hpp"
#include "webauthn/result.hpp"

namespace webauthn::internal {

using JsonValue = rapidjson::Value;

// The path of a member inside the options, for error texts.
class JsonPath {
 public:
  JsonPath() = default;
  JsonPath member(std::string_view name) const;
  JsonPath element(std::size_t index) const;
  // "`user.id`"; the root reads as "options".
  std::string quoted() const;

 private:
  explicit JsonPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A view of one JSON object and its path. Borrows the value: it must outlive the reader.
class ObjectReader {
 public:
  // REQUIRES: object.IsObject().
  ObjectReader(const JsonValue& object, JsonPath path) : object_(object), path_(std::move(path)) {}

  const JsonPath& path() const { return path_; }

  // The member `name`, or nullptr when the object has none. A second member of that name fails.
  Result<const JsonValue*> find(std::string_view name) const;
  // As find, and a missing member fails too.
  Result<const JsonValue*> require(std::string_view name) const;

  // Typed members; the optional forms give std::nullopt for a missing member. Strings must be
  // well-formed UTF-8 after their escapes are resolved.
  Result<std::string> required_string(std::string_view name) const;
  Result<std::optional<std::string>> optional_string(std::string_view name) const;
  Result<Bytes> required_base64url(std::string_view name) const;
  Result<std::int32_t> required_int32(std::string_view name) const;
  Result<std::optional<ObjectReader>> optional_object(std::string_view name) const;
  Result<ObjectReader> required_object(std::string_view name) const;
  // The elements of an array of objects; a missing member gives an empty list unless `required`.
  Result<std::vector<ObjectReader>> object_array(std::string_view name, bool required) const;

 private:
  const JsonValue& object_;
  JsonPath path_;
};

// Parses `text` into `document` with the strict reader: one JSON value and nothing but
// whitespace around it, well-formed UTF-8 throughout, without recursion (only the text's size
// bounds its depth, as nothing here walks the members it does not use). Escaped lone low
// surrogates and duplicate names are left to the members' lookups, which name the member. The
// error text, or nothing.
std::optional<std::string> parse_root(std::string_view text, rapidjson::Document& document);

// A reader of the options object `root`, which must outlive it; fails when it is no object.
Result<ObjectReader> root_object(const JsonValue& root);

}  // namespace webauthn::internal

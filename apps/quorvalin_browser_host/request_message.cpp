/*
 * Turns the text of one message into a checked request, or into an error that carries the
 * message's id where one can be told. Checks run from the outside in: JSON syntax, the top-level
 * object, duplicate members, `id`, `type`, and then the members that create and get need. The
 * first failure ends the reading, so an answer names one problem at a time. A separate scan
 * recovers the id from the head of a message without parsing it.
 */
#include "apps/quorvalin_browser_host/request_message.hpp"

#include <cmath>
#include <set>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace browser_host {

namespace {

using rapidjson::Value;

std::string quoted(std::string_view member) {
  return "`" + std::string(member) + "`";
}

// The member's name of the first member that occurs twice in `object`, looking into nested
// objects too; nothing when every name is unique.
std::optional<std::string> duplicate_member(const Value& object, const std::string& path) {
  // The views point into the strings of the parsed document, which outlives this call, so no name
  // is copied to be compared.
  std::set<std::string_view> seen;
  for (const auto& member : object.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    const std::string full = path.empty() ? std::string(name) : path + "." + std::string(name);
    // The set covers one object only, so the same name at two depths is no duplicate.
    // {"a":{"b":1,"b":2}} gives "a.b", while {"a":{"a":1}} passes.
    if (!seen.insert(name).second) {
      return full;
    }
    if (member.value.IsObject()) {
      if (auto nested = duplicate_member(member.value, full)) {
        return nested;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> string_member(const Value& object, const char* name) {
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd() || !found->value.IsString()) {
    return std::nullopt;
  }
  return std::string(found->value.GetString(), found->value.GetStringLength());
}

// Reads the numbers `names` of the object member `member` into `out`; an error text or nothing.
std::optional<std::string> read_numbers(
    const Value& root, const char* member,
    std::initializer_list<std::pair<const char*, double*>> names, bool positive) {
  // REQUIRES: `root` has `member`, since operator[] asserts on a missing name; callers test
  // HasMember first.
  const Value& object = root[member];
  if (!object.IsObject()) {
    return quoted(member) + " must be an object";
  }
  for (const auto& [name, out] : names) {
    const auto found = object.FindMember(name);
    const std::string path = std::string(member) + "." + name;
    if (found == object.MemberEnd() || !found->value.IsNumber() ||
        !std::isfinite(found->value.GetDouble())) {
      return quoted(path) + " must be a number";
    }
    *out = found->value.GetDouble();
    // Only sizes are bounded; x and y may be negative. A width of -1 is refused in both modes, a
    // width of 0 only when `positive` is set.
    const bool size = std::string_view(name) == "width" || std::string_view(name) == "height";
    if (size && (*out < 0 || (positive && *out == 0))) {
      return quoted(path) + (positive ? " must be positive" : " must not be negative");
    }
  }
  return std::nullopt;
}

std::optional<RequestType> type_named(std::string_view name) {
  if (name == "create")
    return RequestType::Create;
  if (name == "get")
    return RequestType::Get;
  if (name == "cancel")
    return RequestType::Cancel;
  if (name == "status")
    return RequestType::Status;
  return std::nullopt;
}

std::string compact(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

// The members of a create or get; an error text or nothing.
std::optional<std::string> read_ceremony(const Value& root, HostRequest& request) {
  auto origin = string_member(root, "origin");
  if (!origin) {
    return std::string("`origin` must be a string");
  }
  request.origin = std::move(*origin);
  const auto options = root.FindMember("options");
  if (options == root.MemberEnd() || !options->value.IsObject()) {
    return std::string("`options` must be an object");
  }
  // Written out again from the parsed value: whitespace between tokens goes, the order of members
  // stays.
  request.options = compact(options->value);
  if (root.HasMember("window")) {
    WindowFrame frame;
    if (auto error = read_numbers(
            root, "window",
            {{"x", &frame.x}, {"y", &frame.y}, {"width", &frame.width}, {"height", &frame.height}},
            false)) {
      return error;
    }
    // Set only after all four numbers were read, so a half-filled frame never reaches the request.
    request.window = frame;
  }
  if (root.HasMember("screen")) {
    ScreenSize size;
    if (auto error = read_numbers(root, "screen",
                                  {{"width", &size.width}, {"height", &size.height}}, true)) {
      return error;
    }
    request.screen = size;
  }
  return std::nullopt;
}

}  // namespace

std::variant<HostRequest, BadRequest> read_request(std::string_view json) {
  rapidjson::Document document;
  // The length is passed along because the view need not end in a null byte. The flag makes
  // invalid UTF-8 a parse error instead of letting it through into the strings.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  if (document.HasParseError()) {
    return BadRequest{std::nullopt, std::string("the message is not JSON: ") +
                                        rapidjson::GetParseError_En(document.GetParseError()) +
                                        " at byte " + std::to_string(document.GetErrorOffset())};
  }
  if (!document.IsObject()) {
    return BadRequest{std::nullopt, "the message is not a JSON object"};
  }
  const auto duplicate = duplicate_member(document, "");
  // With `id` itself doubled, as in {"id":"a","id":"b"}, neither value can be preferred, so the
  // error carries no id. A duplicate elsewhere, such as "options.id", leaves the top-level id
  // usable.
  auto id = duplicate && *duplicate == "id" ? std::nullopt : string_member(document, "id");
  if (duplicate) {
    return BadRequest{id, "duplicate member " + quoted(*duplicate)};
  }
  if (!id) {
    return BadRequest{std::nullopt, "`id` must be a string"};
  }
  HostRequest request;
  request.id = *id;
  const auto type_name = string_member(document, "type");
  const auto type = type_name ? type_named(*type_name) : std::nullopt;
  if (!type) {
    return BadRequest{id, "`type` must be \"create\", \"get\", \"cancel\" or \"status\""};
  }
  request.type = *type;
  // For cancel and status the other members are not even looked at, so a malformed `origin` there
  // does no harm.
  if (*type == RequestType::Create || *type == RequestType::Get) {
    if (auto error = read_ceremony(document, request)) {
      return BadRequest{id, std::move(*error)};
    }
  }
  return request;
}

std::optional<std::string> leading_id(std::string_view head) {
  constexpr std::string_view kStart = "{\"id\":\"";
  if (head.substr(0, kStart.size()) != kStart) {
    return std::nullopt;
  }
  head.remove_prefix(kStart.size());
  // Whichever comes first decides. {"id":"ab", gives ab; {"id":"a\"b" gives nothing, because the
  // backslash precedes the closing quote; a head cut off inside the id has neither and gives
  // nothing too.
  const std::size_t end = head.find_first_of("\"\\");
  if (end == std::string_view::npos || head[end] != '"') {
    return std::nullopt;
  }
  return std::string(head.substr(0, end));
}

}  // namespace browser_host

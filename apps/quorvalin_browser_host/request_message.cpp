/*
 * Turns the text of one message into a checked HostRequest or a BadRequest with an error text for
 * the sender. The strict reader parses the whole text first; then `id` and `type` are read, and
 * the type decides which other members are required. The helpers fill the request as they go and
 * return an error text, or nothing on success, and the first error ends the reading. The request
 * shares ownership of the parsed document, because its `options` points into it.
 */
#include "apps/quorvalin_browser_host/request_message.hpp"

#include <cmath>

#include "core/json/reader.hpp"
#include "platform/utf8.hpp"

namespace browser_host {

namespace {

using rapidjson::Value;
namespace json = desktop_core::json;

// Null stands for an absent member. Callers make sure first that `object` is a JSON object.
const Value* member(const Value& object, std::string_view name) {
  return json::find_member(object, name, json::Duplicates::Refuse).value;
}

std::string quoted(std::string_view member) {
  return "`" + std::string(member) + "`";
}

// Gives nothing both for an absent member and for one of another type; where a member is optional,
// callers ask member() first to tell the two apart. The explicit length keeps a string with an
// embedded NUL whole.
std::optional<std::string> string_member(const Value& object, const char* name) {
  const Value* found = member(object, name);
  if (found == nullptr || !found->IsString()) {
    return std::nullopt;
  }
  return std::string(found->GetString(), found->GetStringLength());
}

// Reads the numbers `names` of the object member `name_of_object` into `out`; an error text or
// nothing. REQUIRES: `root` has that member.
std::optional<std::string> read_numbers(
    const Value& root, const char* name_of_object,
    std::initializer_list<std::pair<const char*, double*>> names, bool positive) {
  const Value& object = *member(root, name_of_object);
  if (!object.IsObject()) {
    return quoted(name_of_object) + " must be an object";
  }
  for (const auto& [name, out] : names) {
    const Value* found = member(object, name);
    const std::string path = std::string(name_of_object) + "." + name;
    if (found == nullptr || !found->IsNumber() || !std::isfinite(found->GetDouble())) {
      return quoted(path) + " must be a number";
    }
    *out = found->GetDouble();
    // Only sizes have a sign rule; x and y may be negative. With `positive` false a width of 0
    // passes and -1 is refused; with it true, 0 is refused as well.
    const bool size = std::string_view(name) == "width" || std::string_view(name) == "height";
    if (size && (*out < 0 || (positive && *out == 0))) {
      return quoted(path) + (positive ? " must be positive" : " must not be negative");
    }
  }
  return std::nullopt;
}

// The members of a create or get; an error text or nothing.
std::optional<std::string> read_ceremony(const Value& root, HostRequest& request) {
  auto origin = string_member(root, "origin");
  if (!origin) {
    return std::string("`origin` must be a string");
  }
  request.origin = std::move(*origin);
  // The condition also assigns: an absent `topOrigin` leaves the field empty, while one that is
  // present but no string is an error.
  if (member(root, "topOrigin") != nullptr &&
      !(request.top_origin = string_member(root, "topOrigin"))) {
    return std::string("`topOrigin` must be a string");
  }
  const Value* options = member(root, "options");
  if (options == nullptr || !options->IsObject()) {
    return std::string("`options` must be an object");
  }
  // Points into the parsed document, so it is valid only as long as that document lives.
  request.options = options;
  if (member(root, "window") != nullptr) {
    // Filled as a local first, so that request.window is set only when all four numbers are good.
    WindowFrame frame;
    if (auto error = read_numbers(
            root, "window",
            {{"x", &frame.x}, {"y", &frame.y}, {"width", &frame.width}, {"height", &frame.height}},
            false)) {
      return error;
    }
    request.window = frame;
  }
  if (member(root, "screen") != nullptr) {
    ScreenSize size;
    if (auto error = read_numbers(root, "screen",
                                  {{"width", &size.width}, {"height", &size.height}}, true)) {
      return error;
    }
    request.screen = size;
  }
  return std::nullopt;
}

// The identity road's members: an identities query's `origin` and `rpId`, a get's
// `credentialId`; an error text or nothing.
std::optional<std::string> read_identity_members(const Value& root, HostRequest& request) {
  const auto optional_string = [&root](const char* name, std::optional<std::string>& out) {
    if (member(root, name) != nullptr && !(out = string_member(root, name))) {
      return std::optional(quoted(name) + " must be a string");
    }
    return std::optional<std::string>();
  };
  if (request.type == RequestType::Get) {
    return optional_string("credentialId", request.credential_id);
  }
  // A signal's `origin` and `options` were read by read_ceremony; only `kind`, which is required,
  // is left.
  if (request.type == RequestType::Signal) {
    request.signal_kind = string_member(root, "kind");
    return request.signal_kind ? std::nullopt
                               : std::optional<std::string>("`kind` must be a string");
  }
  if (request.type != RequestType::Identities) {
    return std::nullopt;
  }
  // An identities query does not pass through read_ceremony, so its origin is read here.
  auto origin = string_member(root, "origin");
  if (!origin) {
    return std::string("`origin` must be a string");
  }
  request.origin = std::move(*origin);
  return optional_string("rpId", request.rp_id);
}

}  // namespace

std::variant<HostRequest, BadRequest> read_request(std::string_view json) {
  auto document = std::make_shared<rapidjson::Document>();
  if (const auto error =
          json::read(json, *document, {json::Duplicates::Refuse, kMaxMessageDepth})) {
    if (error->problem == json::Problem::NotJson) {
      return BadRequest{std::nullopt, "the message is not JSON: " + error->detail + " at byte " +
                                          std::to_string(error->offset)};
    }
    // Well-formed JSON up to here: its leading id is the one it means, unless the id is the
    // member given twice.
    const bool id_twice = error->detail == "duplicate member `id`";
    // A duplicate further in, such as `options.rp.id`, has a different text and so keeps the
    // leading id.
    const auto id = id_twice ? std::nullopt : leading_id(json);
    return BadRequest{id, error->detail + " (at byte " + std::to_string(error->offset) + ")"};
  }
  if (!document->IsObject()) {
    return BadRequest{std::nullopt, "the message is not a JSON object"};
  }
  auto id = string_member(*document, "id");
  if (!id) {
    return BadRequest{std::nullopt, "`id` must be a string"};
  }
  HostRequest request;
  // Copied, not moved: the refusals below still need `id` so that the sender can match them to its
  // request.
  request.id = *id;
  const auto type_name = string_member(*document, "type");
  const auto type = type_name ? request_type_named(*type_name) : std::nullopt;
  if (!type) {
    return BadRequest{id, "`type` must be " + quoted_type_names()};
  }
  request.type = *type;
  if (*type == RequestType::Create || *type == RequestType::Get || *type == RequestType::Signal) {
    if (auto error = read_ceremony(*document, request)) {
      return BadRequest{id, std::move(*error)};
    }
  }
  if (auto error = read_identity_members(*document, request)) {
    return BadRequest{id, std::move(*error)};
  }
  // Moves the shared pointer, not the document, so request.options stays valid.
  request.message = std::move(document);
  return request;
}

// Works on raw bytes, since the text may be cut off. For `{"id":"a1","type"` the 7 bytes of kStart
// go, the next quote is at 2, and the result is "a1". A head that ends before the closing quote, a
// backslash ahead of it, or a space after the brace gives nothing.
std::optional<std::string> leading_id(std::string_view head) {
  constexpr std::string_view kStart = "{\"id\":\"";
  if (head.substr(0, kStart.size()) != kStart) {
    return std::nullopt;
  }
  head.remove_prefix(kStart.size());
  const std::size_t end = head.find_first_of("\"\\");
  if (end == std::string_view::npos || head[end] != '"' ||
      !platform::is_valid_utf8(head.substr(0, end))) {
    return std::nullopt;
  }
  return std::string(head.substr(0, end));
}

}  // namespace browser_host

#pragma once
// The messages the browser extension's background sends the host:
//   {"id": STRING, "type": "create" | "get", "origin": STRING, "topOrigin"?: STRING,
//    "options": OBJECT, "window"?: {"x", "y", "width", "height"}, "screen"?: {"width", "height"}}
//   {"id": STRING, "type": "cancel"}        {"id": STRING, "type": "status"}
//   {"id": STRING, "type": "identities", "origin": STRING, "rpId"?: STRING}
//   {"id": STRING, "type": "signal", "kind": STRING, "origin": STRING, "options": OBJECT}
// A get may name the identity the user picked, "credentialId": STRING (identity_offer.hpp).
// `topOrigin` is the page's origin around a frame that is not same-origin with all its ancestors.
// `window` is the browser window's frame in screen pixels with the origin at the top left;
// `screen` is the screen's size in pixels. Members the host does not use are ignored.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <rapidjson/document.h>

#include "apps/quorvalin_browser_host/message_types.hpp"

namespace browser_host {

// How deep a message may nest (arrays and objects open at once). The deepest a browser sends,
// options with a list of descriptors with their transports, nest five levels.
inline constexpr unsigned kMaxMessageDepth = 64;

struct WindowFrame {
  double x = 0;
  double y = 0;  // of the top edge, downwards from the screen's top
  double width = 0;
  double height = 0;
};

struct ScreenSize {
  double width = 0;
  double height = 0;
};

struct HostRequest {
  std::string id;
  RequestType type = RequestType::Status;
  std::string origin;                     // create and get only
  std::optional<std::string> top_origin;  // create and get from a cross-origin frame
  // The parsed message, which `options` lives in (shared, so that a request copies cheaply).
  std::shared_ptr<const rapidjson::Document> message;
  const rapidjson::Value* options = nullptr;  // create and get only: the options object
  std::optional<WindowFrame> window;
  std::optional<ScreenSize> screen;
  std::optional<std::string> rp_id;          // identities only
  std::optional<std::string> credential_id;  // get only: the picked identity, base64url
  std::optional<std::string> signal_kind;    // signal only (signal_report.hpp)
};

// A message the host cannot serve. `id` is the message's id when it has a readable one.
struct BadRequest {
  std::optional<std::string> id;
  std::string message;
};

// Reads one message in one pass of the strict reader (core/json/reader.hpp): UTF-8 JSON with no
// escape of a lone surrogate, nesting at most kMaxMessageDepth levels, no object anywhere in it
// (array elements included) with a member name twice; then `id` a string, `type` one of the four,
// and for create and get `origin` a string, `topOrigin` absent or a string, `options` an object,
// `window` four finite numbers
// (width and height not negative) and `screen` two positive finite numbers. The error texts name
// the member, e.g. "`window.width` must be a number", "duplicate member `options.rp.id`". A
// message refused for its nesting, a duplicate or a lone surrogate keeps the id of a leading
// `{"id":"..."` member (leading_id), unless that is the member given twice; one that is not JSON
// has none.
std::variant<HostRequest, BadRequest> read_request(std::string_view json);

// The id of a message that could not be read whole (one over the size limit), from its first
// bytes: the text of a leading `{"id":"..."` member without escapes, well-formed UTF-8, or nothing.
std::optional<std::string> leading_id(std::string_view head);

}  // namespace browser_host

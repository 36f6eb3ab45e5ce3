#pragma once
// The messages the browser extension's background sends the host:
//   {"id": STRING, "type": "create" | "get", "origin": STRING, "options": OBJECT,
//    "window"?: {"x", "y", "width", "height"}, "screen"?: {"width", "height"}}
//   {"id": STRING, "type": "cancel"}        {"id": STRING, "type": "status"}
// `window` is the browser window's frame in screen pixels with the origin at the top left;
// `screen` is the screen's size in pixels. Members the host does not use are ignored.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace browser_host {

enum class RequestType { Create, Get, Cancel, Status };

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
  std::string origin;   // create and get only
  std::string options;  // create and get only: the options object, as compact JSON
  std::optional<WindowFrame> window;
  std::optional<ScreenSize> screen;
};

// A message the host cannot serve. `id` is the message's id when it has a readable one.
struct BadRequest {
  std::optional<std::string> id;
  std::string message;
};

// Reads one message: strict UTF-8 JSON, an object without duplicate members, `id` a string,
// `type` one of the four, and for create and get `origin` a string, `options` an object, `window`
// four finite numbers (width and height not negative) and `screen` two positive finite numbers.
// The error texts name the member, e.g. "`window.width` must be a number".
std::variant<HostRequest, BadRequest> read_request(std::string_view json);

// The id of a message that could not be read whole (one over the size limit), from its first
// bytes: the text of a leading `{"id":"..."` member without escapes, or nothing.
std::optional<std::string> leading_id(std::string_view head);

}  // namespace browser_host

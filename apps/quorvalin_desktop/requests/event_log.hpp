#pragma once
// The desktop's event lines: one compact JSON object per line for every message received and
// every answer sent, so that end-to-end tests can see what reached the desktop. For example
//   {"event":"listening","paths":["/home/u/Library/Group Containers/G/s.af"]}
//   {"event":"connected","client_id":1,"text":"{\"clientType\":\"autofill\"}"}
//   {"event":"received","client_id":1,"request":"nativeStatus","text":"{...}"}
//   {"event":"answered","client_id":1,"sequence_number":2,"text":"{...}"}
//   {"event":"held","client_id":1,"sequence_number":3,"context":"<uuid>"}
//   {"event":"dropped","client_id":1,"sequence_number":3,"context":"<uuid>"}
//   {"event":"disconnected","client_id":1}
//   {"event":"prompt","kind":"create","context":"<uuid>","rp_id":"example.com","user_name":"alice",
//    "accounts":[],"password":true,"new_password":false}
//   {"event":"locked","reason":"idle"|"signal"}
//   {"event":"stopping","reason":"signal"|"idle"}
// Messages and answers carry no private keys, so the texts are written as they are.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalin_desktop {

// Builds one event line: "event" first, then the fields in the order added.
class EventLine {
 public:
  explicit EventLine(std::string_view event);
  EventLine& add(std::string_view name, std::string_view text);
  EventLine& add(std::string_view name, std::uint32_t number);
  EventLine& add_or_null(std::string_view name, const std::optional<std::string_view>& text);
  EventLine& add(std::string_view name, const std::vector<std::string>& texts);
  EventLine& add_flag(std::string_view name, bool value);
  // The JSON object, without a newline.
  std::string text() const;

 private:
  std::string json_;  // the object so far, without its closing brace
};

// Where event lines go. A default EventLog drops them. Thread-safe.
class EventLog {
 public:
  using Sink = std::function<void(std::string_view line)>;

  EventLog() = default;
  // `sink` receives each line with its newline.
  explicit EventLog(Sink sink) : sink_(std::move(sink)) {}

  // Appends to the file at `path` (created owner-only), flushing each line; "-" is standard
  // output. Throws std::runtime_error when the file cannot be opened.
  static EventLog to_file(const std::string& path);

  void write(const EventLine& line) const;
  // Whether lines go anywhere: a caller may skip building a costly one.
  bool enabled() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

}  // namespace quorvalin_desktop

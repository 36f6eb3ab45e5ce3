#include "core/eventlog/line_format.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace eventlog {
namespace {

using NamedValue = std::pair<std::string_view, std::string_view>;

// The event's fields by name, the message first, a later value replacing an earlier one. Events
// carry a handful of fields, so a linear search beats building a map.
std::vector<NamedValue> collect_fields(const Event& event) {
  std::vector<NamedValue> fields;
  fields.reserve(event.fields.size() + 1);
  fields.emplace_back("message", event.message);
  for (const Field& field : event.fields) {
    const auto same_name = std::find_if(fields.begin(), fields.end(),
                                        [&](const NamedValue& f) { return f.first == field.name; });
    if (same_name != fields.end()) {
      same_name->second = field.value;
    } else {
      fields.emplace_back(field.name, field.value);
    }
  }
  return fields;
}

}  // namespace

std::string format_line(const Event& event) {
  std::vector<NamedValue> fields = collect_fields(event);
  std::sort(fields.begin() + 1, fields.end());  // names are unique: values never decide

  std::size_t size = fields.front().second.size() + 2;
  for (auto it = fields.begin() + 1; it != fields.end(); ++it) {
    size += it->first.size() + it->second.size() + 2;
  }
  std::string line;
  line.reserve(size);
  line.append(fields.front().second).append("  ");
  for (auto it = fields.begin() + 1; it != fields.end(); ++it) {
    if (it != fields.begin() + 1) {
      line.push_back(' ');
    }
    line.append(it->first).push_back('=');
    line.append(it->second);
  }
  std::erase(line, '\0');
  return line;
}

}  // namespace eventlog

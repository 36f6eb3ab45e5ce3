#pragma once
// Filter directives: which targets may emit at which levels.
//
// Syntax, as given in the QV_LOG environment variable: directives separated by commas, each one
//   level            every target, e.g. "debug"
//   target=level     that target and its "::" sub-paths, e.g. "desktop_core::ipc=trace"
//   target           that target at every level (as "target=trace")
// Levels are trace, debug, info, warn, error and off, in any letter case. A target is a module
// path: identifiers of letters, digits and '_' joined by "::". Spaces around a directive are
// ignored; a directive that does not parse is skipped.
//
// The most specific directive decides: the one with the longest target that matches the event's
// target; for equal targets the later one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventlog/event.hpp"

namespace eventlog {

struct Directive {
  std::string target;  // empty: every target
  Threshold threshold = static_cast<Threshold>(Level::Info);
  bool operator==(const Directive&) const = default;
};

// One directive, or nullopt when `text` does not parse.
std::optional<Directive> parse_directive(std::string_view text);

// Every directive of a comma-separated list that parses, in order.
std::vector<Directive> parse_directives(std::string_view text);

// Whether `directive_target` names `target` or one of its "::" sub-paths.
bool target_matches(std::string_view directive_target, std::string_view target);

// An immutable list of directives; thread-safe to share.
class Filter {
 public:
  explicit Filter(std::vector<Directive> directives);

  bool admits(std::string_view target, Level level) const;

  // The most verbose level any directive admits: a bound for the emitting sites.
  Threshold max_threshold() const { return max_threshold_; }

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  Threshold max_threshold_ = kOff;
};

}  // namespace eventlog

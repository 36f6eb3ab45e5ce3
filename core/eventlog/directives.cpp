/*
 * Parses the text of a log filter into directives and decides from them whether an event may pass.
 * parse_directives cuts the list at commas and parse_directive reads one piece, dropping what does
 * not parse. Filter keeps the result, works out its most verbose threshold once, and searches the
 * list on each call of admits.
 */
#include "core/eventlog/directives.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace eventlog {
namespace {

std::string_view trim(std::string_view text) {
  // The cast is needed because std::isspace is undefined for negative char values, which bytes
  // above 0x7f can be.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Only the first text is lowered, so `b` must already be in lower case. Texts of different lengths
// compare unequal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == y;
  });
}

std::optional<Threshold> parse_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Threshold>, 6> kLevels{{
      {"trace", static_cast<Threshold>(Level::Trace)},
      {"debug", static_cast<Threshold>(Level::Debug)},
      {"info", static_cast<Threshold>(Level::Info)},
      {"warn", static_cast<Threshold>(Level::Warn)},
      {"error", static_cast<Threshold>(Level::Error)},
      {"off", kOff},
  }};
  for (const auto& [name, threshold] : kLevels) {
    if (equals_ignoring_case(text, name)) {
      return threshold;
    }
  }
  return std::nullopt;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// Checks one "::" segment per pass. "a::" fails on its empty last segment, and "a:b" fails because
// a single ':' is not an identifier character.
bool is_module_path(std::string_view text) {
  while (true) {
    const std::size_t separator = text.find("::");
    if (!is_identifier(text.substr(0, separator))) {
      return false;
    }
    if (separator == std::string_view::npos) {
      return true;
    }
    text.remove_prefix(separator + 2);
  }
}

}  // namespace

std::optional<Directive> parse_directive(std::string_view text) {
  text = trim(text);
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    // A bare level names every target; a bare module path admits all of its levels.
    if (const auto threshold = parse_level(text)) {
      return Directive{"", *threshold};
    }
    if (is_module_path(text)) {
      return Directive{std::string(text), static_cast<Threshold>(Level::Trace)};
    }
    return std::nullopt;
  }
  // The split is at the first '=', so "a=b=info" is refused because "b=info" is no level. "=info"
  // is refused too, since an empty target is not a module path.
  const std::string_view target = trim(text.substr(0, equals));
  const auto threshold = parse_level(trim(text.substr(equals + 1)));
  if (!threshold || !is_module_path(target)) {
    return std::nullopt;
  }
  return Directive{std::string(target), *threshold};
}

// Empty pieces are skipped like other unparsable ones: "info,,a=warn" gives two directives.
std::vector<Directive> parse_directives(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    const std::size_t comma = text.find(',');
    if (auto directive = parse_directive(text.substr(0, comma))) {
      directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) {
      return directives;
    }
    text.remove_prefix(comma + 1);
  }
}

bool target_matches(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) {
    return true;
  }
  if (!target.starts_with(directive_target)) {
    return false;
  }
  // What follows the prefix must start a new segment: "desktop_core" matches "desktop_core::ipc"
  // but not "desktop_core2", where the rest is "2".
  const std::string_view rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  for (const Directive& directive : directives_) {
    // Lower thresholds are more verbose, so the minimum is the bound: "info,a=trace" gives 0. An
    // empty list stays at kOff.
    max_threshold_ = std::min(max_threshold_, directive.threshold);
  }
}

bool Filter::admits(std::string_view target, Level level) const {
  const Directive* decisive = nullptr;
  for (const Directive& directive : directives_) {
    // Two matching targets of equal length are both prefixes of the same text and so identical,
    // which lets >= make the later one win. With "a=warn,a::b=trace", a Debug event from "a::b"
    // passes and one from "a" does not.
    if (target_matches(directive.target, target) &&
        (decisive == nullptr || directive.target.size() >= decisive->target.size())) {
      decisive = &directive;
    }
  }
  // With no matching directive the event is refused.
  return decisive != nullptr && static_cast<Threshold>(level) >= decisive->threshold;
}

}  // namespace eventlog

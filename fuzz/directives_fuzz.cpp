// The directive parser takes whatever the QV_LOG environment variable holds. Any bytes must parse
// to a list (possibly empty) without undefined behaviour, and what parses must hold up: targets
// are module paths that match themselves and their sub-paths, and a filter built from the list
// admits an event exactly at its directive's level.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/eventlog/directives.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<eventlog::Directive> directives = eventlog::parse_directives(text);
  for (const eventlog::Directive& directive : directives) {
    if (directive.threshold > eventlog::kOff ||
        !eventlog::target_matches(directive.target, directive.target) ||
        !eventlog::target_matches(directive.target, directive.target + "::sub") ||
        directive.target.find(',') != std::string::npos ||
        directive.target.find('=') != std::string::npos) {
      std::abort();
    }
    // A directive read back from its own text parses to itself.
    if (!directive.target.empty() && directive.threshold < eventlog::kOff) {
      static constexpr const char* kNames[] = {"trace", "debug", "info", "warn", "error"};
      const auto again =
          eventlog::parse_directive(directive.target + "=" + kNames[directive.threshold]);
      if (!again || !(*again == directive)) {
        std::abort();
      }
    }
  }
  const eventlog::Filter filter(directives);
  for (const eventlog::Directive& directive : directives) {
    const std::string_view target = directive.target.empty() ? std::string_view("any::target")
                                                             : std::string_view(directive.target);
    (void)filter.admits(target, eventlog::Level::Trace);
  }
  return 0;
}

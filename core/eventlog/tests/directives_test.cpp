/*
 * Pins down how filter text turns into decisions, from the smallest piece upwards. The first tests
 * parse single directives and comma-separated lists, the next checks which targets a directive
 * covers, and the last two build a Filter from parsed lists and ask what it admits. The Filter
 * tests take their input through parse_directives, so a parsing failure shows up there as well.
 */
#include "core/eventlog/directives.hpp"

#include <gtest/gtest.h>

namespace eventlog {
namespace {

// Thresholds share the numeric scale of Level, so a level converts by a plain cast; kOff is the
// one expected value here that is not written as a level.
constexpr Threshold at(Level level) {
  return static_cast<Threshold>(level);
}

TEST(Directives, ParseOrSkip) {
  struct Case {
    std::string_view text;
    std::optional<Directive> expected;
  };
  // A lone word is read as a level if it names one, in either case, and otherwise as a target at
  // Trace; that is why "5" yields a target. Spaces around the name and the level are dropped, but
  // a space, a hyphen or a single colon inside a target rejects the directive.
  const Case cases[] = {
      {"debug", Directive{"", at(Level::Debug)}},
      {"WARN", Directive{"", at(Level::Warn)}},
      {"off", Directive{"", kOff}},
      {"autofill_provider=debug", Directive{"autofill_provider", at(Level::Debug)}},
      {" desktop_core::ipc = Trace ", Directive{"desktop_core::ipc", at(Level::Trace)}},
      {"desktop_core::ipc::client=error", Directive{"desktop_core::ipc::client", at(Level::Error)}},
      {"autofill_provider", Directive{"autofill_provider", at(Level::Trace)}},
      {"a1_b::C2=off", Directive{"a1_b::C2", kOff}},
      {"", std::nullopt},
      {"=debug", std::nullopt},
      {"autofill_provider=", std::nullopt},
      {"autofill_provider=loud", std::nullopt},
      {"autofill_provider=debug=trace", std::nullopt},
      {"desktop_core:ipc=debug", std::nullopt},
      {"desktop_core::=debug", std::nullopt},
      {"::ipc=debug", std::nullopt},
      {"desktop core=debug", std::nullopt},
      {"desktop-core", std::nullopt},
      {"5", Directive{"5", at(Level::Trace)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_directive(c.text), c.expected);
  }
}

TEST(Directives, AListKeepsWhatParsesInOrder) {
  // Of the five entries, the empty one and "bad=level" are skipped without spoiling their
  // neighbours, which leaves three.
  EXPECT_EQ(parse_directives("autofill_provider=debug,,bad=level, desktop_core::ipc=trace,warn"),
            (std::vector<Directive>{{"autofill_provider", at(Level::Debug)},
                                    {"desktop_core::ipc", at(Level::Trace)},
                                    {"", at(Level::Warn)}}));
  EXPECT_TRUE(parse_directives("").empty());
  EXPECT_TRUE(parse_directives(",,,").empty());
}

TEST(Directives, TargetsMatchThemselvesAndTheirSubPaths) {
  struct Case {
    std::string_view directive;
    std::string_view target;
    bool matches;
  };
  // A prefix counts only when it ends at a "::" boundary: "desktop_core::ipc" covers
  // "desktop_core::ipc::client" but neither "desktop_core::ipcx" nor a target with a single
  // trailing colon.
  const Case cases[] = {
      {"", "anything::at_all", true},
      {"desktop_core::ipc", "desktop_core::ipc", true},
      {"desktop_core::ipc", "desktop_core::ipc::client", true},
      {"desktop_core", "desktop_core::ipc::client", true},
      {"desktop_core::ipc", "desktop_core::ipcx", false},
      {"desktop_core::ipc", "desktop_core", false},
      {"desktop_core::ipc", "desktop_core::ipc:", false},
      {"autofill_provider", "autofill", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directive) + " vs " + std::string(c.target));
    EXPECT_EQ(target_matches(c.directive, c.target), c.matches);
  }
}

TEST(Filter, TheMostSpecificDirectiveDecides) {
  const Filter filter(parse_directives(
      "info,desktop_core::ipc=trace,desktop_core::ipc::client=warn,autofill_provider=off,"
      "autofill_provider=debug"));
  struct Case {
    std::string_view target;
    Level level;
    bool admitted;
  };
  // The client target matches three directives and the longest, warn, wins, so Info is refused
  // there although ipc=trace would admit it. Plain "desktop_core" is shorter than the ipc
  // directives and falls back to info.
  const Case cases[] = {
      {"elsewhere", Level::Info, true},
      {"elsewhere", Level::Debug, false},
      {"desktop_core::ipc", Level::Trace, true},
      {"desktop_core::ipc::server", Level::Trace, true},
      {"desktop_core::ipc::client", Level::Info, false},
      {"desktop_core::ipc::client", Level::Warn, true},
      {"desktop_core", Level::Debug, false},
      // For one target the later directive replaces the earlier.
      {"autofill_provider", Level::Debug, true},
      {"autofill_provider", Level::Trace, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " at " + std::string(level_name(c.level)));
    EXPECT_EQ(filter.admits(c.target, c.level), c.admitted);
  }
  EXPECT_EQ(filter.max_threshold(), at(Level::Trace));
}

TEST(Filter, MaximumLevelIsTheMostVerboseAdmitted) {
  // With no directives nothing is admitted, not even Error.
  EXPECT_EQ(Filter({}).max_threshold(), kOff);
  EXPECT_FALSE(Filter({}).admits("autofill_provider", Level::Error));
  EXPECT_EQ(Filter(parse_directives("info")).max_threshold(), at(Level::Info));
  EXPECT_EQ(Filter(parse_directives("info,autofill_provider=debug")).max_threshold(),
            at(Level::Debug));
  // A stricter directive for one target does not lower the maximum, since other targets still
  // admit Info.
  EXPECT_EQ(Filter(parse_directives("info,autofill_provider=error")).max_threshold(),
            at(Level::Info));
}

}  // namespace
}  // namespace eventlog

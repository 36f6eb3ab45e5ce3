/*
 * Follows a record from the facade to its final line and through the logging macro. The first two
 * tests call to_event directly and check the result through format_line, so they need neither a
 * logger nor a capture. The macro test installs no logger and relies on a ScopedCapture to open
 * the site.
 */
#include "core/eventlog/facade.hpp"

#include <gtest/gtest.h>

#include "core/eventlog/capture.hpp"
#include "core/eventlog/line_format.hpp"

namespace eventlog::facade {
namespace {

TEST(FacadeBridge, ABridgedLineListsTheOriginSortedByName) {
  const Record record{Level::Debug,
                      "autofill_provider",
                      "connect",
                      "autofill_provider::boundary",
                      "autofill_provider/boundary/entry.cpp",
                      42};
  const Event event = to_event(record);
  EXPECT_EQ(event.target, "autofill_provider");
  EXPECT_EQ(event.level, Level::Debug);
  EXPECT_EQ(format_line(event),
            "connect  log.file=autofill_provider/boundary/entry.cpp log.line=42 "
            "log.module_path=autofill_provider::boundary log.target=autofill_provider");
}

TEST(FacadeBridge, OriginPartsAppearOnlyWhenKnown) {
  // The three empty initializers leave the optionals unset, so only log.target, which to_event
  // adds for every record, remains.
  const Record record{Level::Error, "autofill_provider::boundary", "caught \"boom\"", {}, {}, {}};
  EXPECT_EQ(format_line(to_event(record)),
            "caught \"boom\"  log.target=autofill_provider::boundary");
}

TEST(FacadeMacro, FormatsNothingUntilSomeoneListens) {
  int formatted = 0;
  auto operation = [&] {
    ++formatted;
    return "connect";
  };
  // The format arguments sit inside the macro's level check, so operation() is not even called
  // while the site is closed.
  QV_LOG(Level::Error, "autofill_provider", "{}", operation());
  EXPECT_EQ(formatted, 0);

  CaptureSink sink;
  {
    ScopedCapture capture(sink);
    // The live capture admits Debug here, and the counter moves from 0 to 1.
    QV_LOG(Level::Debug, "autofill_provider", "{}", operation());
  }
  EXPECT_EQ(formatted, 1);
  const std::vector<Event> events = sink.find("autofill_provider", "connect");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Debug);
  EXPECT_EQ(field(events[0], "log.file"), __FILE__);
  EXPECT_EQ(field(events[0], "log.module_path"), "autofill_provider");
  EXPECT_TRUE(field(events[0], "log.line").has_value());
}

}  // namespace
}  // namespace eventlog::facade

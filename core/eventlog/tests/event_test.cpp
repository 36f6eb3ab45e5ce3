/*
 * Checks that an event site evaluates its field expressions only while something listens, and that
 * quoted escapes text for output.
 */
#include "core/eventlog/event.hpp"

#include <gtest/gtest.h>

#include "core/eventlog/capture.hpp"

namespace eventlog {
namespace {

TEST(EventLog, DisabledSitesDoNotEvaluateFields) {
  int evaluated = 0;
  auto expensive = [&] {
    ++evaluated;
    return std::string("x");
  };
  QV_EVENT(Level::Info, "t", "m", {"f", expensive()});
  EXPECT_EQ(evaluated, 0);

  CaptureSink sink;
  {
    ScopedCapture capture(sink);
    QV_EVENT(Level::Trace, "t", "m", {"f", expensive()});
  }
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].fields, (std::vector<Field>{{"f", "x"}}));
  // The capture has ended, so the site is closed again and the sink keeps its single event.
  QV_EVENT(Level::Error, "t", "m");
  EXPECT_EQ(sink.events().size(), 1u);
}

TEST(EventLog, QuotedEscapesLikeADebugForm) {
  EXPECT_EQ(quoted("/tmp/s.af"), "\"/tmp/s.af\"");
  EXPECT_EQ(quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  // The explicit length makes the input exactly one control character, which has no short escape.
  EXPECT_EQ(quoted(std::string_view("\x01", 1)), "\"\\u{1}\"");
}

}  // namespace
}  // namespace eventlog

/*
 * Runs format_line over a table of events and compares whole lines, covering field order,
 * replacement by name and NUL removal.
 */
#include "core/eventlog/line_format.hpp"

#include <gtest/gtest.h>

namespace eventlog {
namespace {

TEST(LineFormat, MessageTwoSpacesThenFieldsSortedByName) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    Event event;
    std::string line;
  };
  // The two separator spaces are written even when no field follows. In the NUL case the s suffix
  // keeps the embedded characters, and names are compared before NULs are erased: "message\0"
  // therefore does not replace the message "a\0b" but is printed as an ordinary field, giving "ab
  // f=xy message=z".
  const Case cases[] = {
      {"no fields",
       {"autofill_provider", Level::Info, "Connected to server", {}},
       "Connected to server  "},
      {"one field",
       {"autofill_provider",
        Level::Error,
        "No callback found for sequence number",
        {{"sequence_number", "7"}}},
       "No callback found for sequence number  sequence_number=7"},
      {"sorted by name",
       {"t", Level::Info, "m", {{"zeta", "1"}, {"alpha", "2"}, {"path", "\"/tmp/s.af\""}}},
       "m  alpha=2 path=\"/tmp/s.af\" zeta=1"},
      {"a message field replaces the message",
       {"autofill_provider",
        Level::Error,
        "Error deserializing message",
        {{"error", "expected value at line 1"}, {"message", "not json"}}},
       "not json  error=expected value at line 1"},
      {"a later field of one name wins",
       {"t", Level::Info, "m", {{"a", "1"}, {"a", "2"}}},
       "m  a=2"},
      {"NUL removed everywhere",
       {"t", Level::Info, "a\0b"s, {{"f\0"s, "x\0y"s}, {"message\0"s, "z"}}},
       "ab  f=xy message=z"},
      {"empty message", {"t", Level::Info, "", {}}, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_line(c.event), c.line);
  }
}

}  // namespace
}  // namespace eventlog

// The controller's log lines: a long text, such as a user name a page chose, is cut at a character
// boundary after its first kilobyte and followed by its full length; short texts pass whole.
#include "autofill_extension/controller/controller_log.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/os_log/os_log_capture.hpp"

namespace autofill_extension {
namespace {

TEST(ControllerLogTest, ALongTextIsCutAtACharacterBoundaryWithItsFullLength) {
  const std::string prefix = "[autofill-extension] ";
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"short", "Connection attempt 1", prefix + "Connection attempt 1"},
      {"exactly the limit", std::string(kLoggedTextLimit, 'a'),
       prefix + std::string(kLoggedTextLimit, 'a')},
      {"two megabytes", std::string(2'000'000, 'n'),
       prefix + std::string(kLoggedTextLimit, 'n') + "  length=2000000"},
      // The limit falls after the first byte of the euro sign: the sign goes whole.
      {"a cut inside a character", std::string(kLoggedTextLimit - 1, 'x') + euro + "tail",
       prefix + std::string(kLoggedTextLimit - 1, 'x') + "  length=1030"},
  };
  const platform::ScopedOsLogCapture capture(platform::OsLogType::Default);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logDefault(controllerLogger(), "{}", c.text);
    const auto records = capture.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().line, c.line);
    EXPECT_EQ(records.back().category, kControllerLogCategory);
  }
}

}  // namespace
}  // namespace autofill_extension

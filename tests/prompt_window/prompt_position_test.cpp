// The desktop's prompt on the whole road, on a private X server: it appears where the extension
// found the requesting window, or beside the X pointer when there is no window, read back from
// the X server; and the request's end reaches it (the extension process goes, the prompt closes).
#include <sstream>

#include <gtest/gtest.h>
#include <signal.h>

#include "testing/wait.hpp"
#include "testing/x_server.hpp"
#include "tests/whole_road/road.hpp"

namespace {

using test_support::XServer;

struct Place {
  int x = -1;
  int y = -1;
};

// The desktop's prompt, once shown: where it is (xdotool getwindowgeometry --shell).
std::optional<Place> shown_prompt(const XServer& x) {
  const auto found = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Quorvalin$"});
  if (found.exit_status != 0) {
    return std::nullopt;
  }
  const std::string window = found.output.substr(0, found.output.find('\n'));
  std::istringstream lines(x.run("xdotool", {"getwindowgeometry", "--shell", window}).output);
  Place place;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0)
      place.x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0)
      place.y = std::stoi(line.substr(2));
  }
  return place;
}

TEST(PromptPositionTest, ThePromptSitsAtTheRequestingWindowOrBesideThePointer) {
  if (const auto missing = XServer::missing_tools()) {
    GTEST_SKIP() << *missing;
  }
  const XServer x(1920, 1080);
  ASSERT_EQ(x.run("xdotool", {"mousemove", "400", "300"}).exit_status, 0);
  whole_road::Road road;
  ASSERT_TRUE(road.ready());
  const struct {
    const char* name;
    std::vector<std::string> window;
    Place expected;
  } cases[] = {
      // A window whose bottom-left corner is (250, 300) on a 1080-point screen: its top-left
      // corner turned to a top-left origin, 100 points to the right.
      {"window", {"--window", "250,300,800,600"}, {350, 780}},
      // No window: the X pointer, 100 points to the right.
      {"mouse", {"--no-window"}, {500, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"register", "--origin", "https://login.example.com",
                                       "--user", "alice"};
    arguments.insert(arguments.end(), c.window.begin(), c.window.end());
    // The real window: no test script answers, and the desktop gets the display.
    auto extension = road.start_extension(
        arguments, {{"DISPLAY", x.display()}, {"QV_DESKTOP_TEST_PROMPTS", ""}});
    std::optional<Place> shown;
    ASSERT_TRUE(test_support::poll_until([&] { return (shown = shown_prompt(x)).has_value(); }))
        << "no prompt was shown";
    EXPECT_EQ(shown->x, c.expected.x);
    EXPECT_EQ(shown->y, c.expected.y);
    // The request ends with the extension process: the desktop cancels it and the prompt goes.
    extension->signal(SIGKILL);
    extension->wait();
    EXPECT_TRUE(test_support::poll_until([&] { return !shown_prompt(x).has_value(); }))
        << "the prompt stayed after its request ended";
  }
  road.stop_everything();
}

}  // namespace

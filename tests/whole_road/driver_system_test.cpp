// The parts of the system the extension program plays besides the browser: the window the
// extension's view is shown in, and what the system knows about a launch of the desktop that
// never answered.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {
namespace {

// The desktop gets the position of the view's window (plus the controller's 100 points to the
// right, in top-left coordinates): by default a sheet centred on the screen. The sign-in names
// its site as a service identifier, as the system does.
TEST(DriverSystemTest, TheRequestCarriesTheSheetsPositionUnlessThereIsNoWindow) {
  Road road;
  ASSERT_TRUE(road.ready());
  const Desktop desktop = road.start_desktop();
  ASSERT_TRUE(desktop.process);
  struct Case {
    const char* name;
    std::vector<std::string> host_options;
    const char* position;
  };
  const Case cases[] = {
      {"a sheet centred on the default screen", {}, R"("position":{"x":820,"y":720})"},
      {"a sheet centred on a given screen",
       {"--screen", "1440x900"},
       R"("position":{"x":580,"y":630})"},
      {"a given window", {"--window", "10,20,300,200"}, R"("position":{"x":110,"y":1060})"},
      {"no window: the mouse",
       {"--no-window", "--mouse", "5,6"},
       R"("position":{"x":105,"y":1074})"},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.host_options;
    arguments.insert(arguments.end(), {"sign-in", "--origin", std::string(kOrigin)});
    const RunResult run = road.extension(arguments);
    EXPECT_TRUE(run.exited(1)) << run.describe();  // the vault holds no passkey
    ASSERT_TRUE(
        desktop.events.wait_for({event("received"), request("passkeyAssertion")}, ++requests));
    const auto received = desktop.events.matching({event("received"), request("passkeyAssertion")});
    EXPECT_NE(event_text(received.back()).find(c.position), std::string::npos) << received.back();
    // The system names the site the sign-in is for.
    EXPECT_NE(run.err.find("prepareCredentialList(passkey) for serviceIdentifiers: 1"),
              std::string::npos)
        << run.err;
  }
}

// A launch that cannot work ends as Disconnected, as before, and standard error says why.
TEST(DriverSystemTest, ALaunchThatCannotWorkSaysWhy) {
  struct Case {
    const char* name;
    void (*spoil)(const Road& road);
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no desktop executable",
       [](const Road& road) { std::filesystem::remove(road.desktop_executable()); },
       {"quorvalin-autofill: the desktop application could not be launched: Cannot launch ",
        "/Contents/MacOS/quorvalin-desktop does not exist"}},
      {"no Info.plist",
       [](const Road& road) {
         std::filesystem::remove(road.directory() + "/Quorvalin.app/Contents/Info.plist");
       },
       {"quorvalin-autofill: the desktop application could not be launched: Cannot launch ",
        "Info.plist is missing"}},
      {"a vault the desktop refuses",
       [](const Road& road) {
         const std::string container =
             std::filesystem::path(road.socket_path()).parent_path().native();
         std::filesystem::create_directories(container);
         std::filesystem::permissions(container, std::filesystem::perms::owner_all);
         write_file(container + "/vault.sqlite3", "this is not a database, nor anything else");
       },
       {"quorvalin-autofill: the desktop application was launched (process ",
        "but never accepted a connection; it wrote (",
        "/Library/Logs/com.quorvalin.desktop/quorvalin-desktop.log):\n",
        "  quorvalin-desktop: ", "file is not a database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Road road;
    ASSERT_TRUE(road.ready());
    c.spoil(road);
    const RunResult run = road.extension({"sign-in", "--origin", std::string(kOrigin)});
    EXPECT_TRUE(run.exited(1)) << run.describe();
    EXPECT_EQ(error_reply(run.out), quorvalin_error(kDisconnected)) << run.describe();
    for (const std::string& text : c.said) {
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    }
  }
}

}  // namespace
}  // namespace whole_road

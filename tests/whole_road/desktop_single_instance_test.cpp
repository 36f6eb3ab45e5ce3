// One desktop per user: however many are started at once in one home, one binds the socket and
// serves, and the others leave without touching it; two extensions that find no desktop at the
// same moment end up with one desktop serving both.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "testing/wait.hpp"
#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {
namespace {

// Matched as a fragment of what each desktop that loses the race writes to standard error.
constexpr std::string_view kAlreadyServing = "another desktop is already serving";

// Whether the child has ended, without reaping it (ChildProcess::wait reaps it later).
bool has_ended(const ChildProcess& child) {
  // With WNOHANG, waitid also returns 0 when the child is still running. The zeroed si_pid then
  // stays zero, so comparing it with the child's pid tells the two results apart. WNOWAIT leaves
  // the child waitable, so the question can be repeated.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child.pid();
}

std::vector<std::string> registration(const std::string& user) {
  return {"register", "--origin", std::string(kOrigin), "--user", user};
}

TEST(DesktopSingleInstanceTest, TenDesktopsStartedAtOnceGiveOneServer) {
  constexpr std::size_t kDesktops = 10;
  constexpr std::size_t kRequests = 4;
  Road road;
  ASSERT_TRUE(road.ready());
  std::vector<std::unique_ptr<ChildProcess>> desktops;
  // One log per desktop, under the same index as its process, so the server's events can be told
  // from the others'.
  std::vector<EventLog> events;
  for (std::size_t i = 0; i < kDesktops; ++i) {
    const std::string name = road.new_file("desktop");
    events.emplace_back(name + ".events");
    // Each is started without waiting for the one before it to be ready, so that they compete for
    // the socket.
    desktops.push_back(std::make_unique<ChildProcess>(
        road.desktop_executable(), std::vector<std::string>{"--log", "--events", name + ".events"},
        road.environment(), name + ".out", name + ".err"));
  }
  const auto ended = [&] {
    return std::count_if(desktops.begin(), desktops.end(),
                         [](const auto& desktop) { return has_ended(*desktop); });
  };
  // Exactly nine of the ten must have ended. If all ten are gone the count is 10, the condition
  // stays false and the test fails.
  ASSERT_TRUE(test_support::poll_until([&] { return ended() == kDesktops - 1; }))
      << ended() << " of " << kDesktops
      << " desktops ended; running from the copy: " << road.desktop_processes().size();

  // kDesktops means that no server was found; the assertion after the loop rejects it before it is
  // used as an index.
  std::size_t server = kDesktops;
  for (std::size_t i = 0; i < kDesktops; ++i) {
    SCOPED_TRACE("desktop " + std::to_string(i));
    if (!has_ended(*desktops[i])) {
      server = i;
      continue;
    }
    // This wait reaps the child. Finding the socket taken is an orderly end, so exit status 0 is
    // expected.
    const auto exit = desktops[i]->wait();
    EXPECT_TRUE(exit && exit->exited(0)) << describe(exit) << "\n" << desktops[i]->errors();
    EXPECT_NE(desktops[i]->errors().find(kAlreadyServing), std::string::npos)
        << desktops[i]->errors();
    EXPECT_EQ(events[i].lines(), std::vector<std::string>{});
  }
  ASSERT_LT(server, kDesktops);
  // The other nine having ended does not tell how far the server has got, so its readiness is
  // awaited before the socket is checked.
  ASSERT_TRUE(events[server].wait_for({event("listening")}));
  EXPECT_EQ(road.desktop_processes(), std::vector<pid_t>{desktops[server]->pid()});
  EXPECT_TRUE(std::filesystem::is_socket(road.socket_path()));

  std::vector<std::unique_ptr<ChildProcess>> extensions;
  // All are started before the first wait, so their requests can overlap in the one server.
  for (std::size_t i = 0; i < kRequests; ++i) {
    extensions.push_back(road.start_extension(registration("user" + std::to_string(i))));
  }
  for (const auto& extension : extensions) {
    const auto exit = extension->wait();
    EXPECT_TRUE(exit && exit->exited(0)) << describe(exit) << "\n" << extension->errors();
  }
  EXPECT_EQ(events[server].matching({event("answered")}).size(), kRequests)
      << read_file(events[server].path());
}

// A fresh home each round: both extensions see no desktop and may both launch one.
TEST(DesktopSingleInstanceTest, TwoExtensionsAtOnceInAFreshHomeLeaveOneDesktop) {
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Road road;
    ASSERT_TRUE(road.ready());
    const EventLog events(road.file("launched.events"));
    // A launched desktop inherits this setting from its extension, so two launched desktops would
    // write to the same log.
    const Variables settings{{"QV_DESKTOP_EVENTS", events.path()}};
    const auto first = road.start_extension(registration("alice"), settings);
    const auto second = road.start_extension(registration("bob"), settings);
    for (ChildProcess* extension : {first.get(), second.get()}) {
      const auto exit = extension->wait();
      EXPECT_TRUE(exit && exit->exited(0)) << describe(exit) << "\n" << extension->errors();
    }
    // Both extensions may have finished while a surplus desktop is still on its way out, so the
    // count is polled.
    EXPECT_TRUE(test_support::poll_until([&] { return road.desktop_processes().size() == 1; }))
        << road.desktop_processes().size() << " desktops run";
    // The process count alone would miss a desktop that listened for a while and left; its
    // listening event would make this count 2.
    EXPECT_EQ(events.matching({event("listening")}).size(), 1u) << read_file(events.path());
    EXPECT_EQ(events.matching({event("answered")}).size(), 2u) << read_file(events.path());
  }
}

}  // namespace
}  // namespace whole_road

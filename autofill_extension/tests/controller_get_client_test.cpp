// getClient: the stored client, finding or launching the desktop application, and the connection
// attempts with their exact pauses and lines.

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autofill_extension/tests/controller_test_support.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/foundation/path_ops.hpp"

namespace autofill_extension::controller_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using S = ConnectionStatus;

// Drives the controller's search for a client on manual time and checks its log lines, its pauses
// and the client it stores. startGetClient spawns the flow in a task scope; getClient advances the
// clock until that scope is empty, which is enough when the desktop already runs. The two launch
// tests call startGetClient themselves, because a launch ends in real time: they wait for its log
// line first and only then advance the clock for the connection attempts. The readings scripted
// into each FakeClient decide how an attempt turns out.
class GetClientTest : public ControllerTest {
 protected:
  // Starts getClient in `scope`; its client lands in `*out` when it ends.
  void startGetClient(platform::TaskScope& scope,
                      std::shared_ptr<AutofillProviderClientProtocol>* out) {
    // The lambda captures nothing and takes its pointers as parameters. A coroutine copies its
    // parameters into its own frame, while captures would stay in the lambda object, which is gone
    // once this function returns with the flow still pending.
    auto flow = [](TestController* controller,
                   std::shared_ptr<AutofillProviderClientProtocol>* result) -> platform::Task<> {
      *result = co_await controller->getClient();
    };
    scope.spawn(flow(controller_.get(), out));
  }
  // Runs getClient to its end on manual time; returns the client it produced.
  std::shared_ptr<AutofillProviderClientProtocol> getClient() {
    // Declared before the scope, so it is destroyed after it: the flow writes its result through a
    // pointer to this variable.
    std::shared_ptr<AutofillProviderClientProtocol> result;
    platform::TaskScope scope;
    startGetClient(scope, &result);
    // 1000 steps of 100 ms allow 100 s of manual time, so a flow that never ends fails the check
    // below instead of hanging the test.
    for (int step = 0; step < 1000 && scope.active() > 0; ++step) {
      runFor(100ms);
    }
    EXPECT_EQ(scope.active(), 0u);
    return result;
  }
  // The lines from "Connecting to Quorvalin over IPC" on.
  std::vector<std::string> connectionLines() const {
    auto all = lines();
    // When the line was never logged, find returns the end and the result is empty, which the
    // callers' matchers reject.
    auto first = std::find(all.begin(), all.end(), "Connecting to Quorvalin over IPC");
    return {first, all.end()};
  }
};

TEST_F(GetClientTest, AStoredClientIsReturnedWithoutAnything) {
  startDesktop();
  auto client = std::make_shared<FakeClient>();
  makeController(client);
  ASSERT_EQ(getClient(), client);
  const auto linesBefore = lines().size();
  const auto readingsBefore = client->readingTimes.size();

  EXPECT_EQ(getClient(), client);
  EXPECT_EQ(lines().size(), linesBefore);
  EXPECT_EQ(client->readingTimes.size(), readingsBefore);
  // Still one connection after two calls: the second call took the stored client without even
  // reading its status.
  EXPECT_EQ(controller_->connectTimes.size(), 1u);
  EXPECT_EQ(controller_->loggingInstalls, 1);
}

TEST_F(GetClientTest, ARunningDesktopIsNotLaunchedAndTheFirstAttemptConnects) {
  startDesktop();
  auto client = std::make_shared<FakeClient>();
  makeController(client);
  EXPECT_EQ(getClient(), client);
  EXPECT_THAT(lines(),
              ElementsAre("initializing extension", "Connecting to Quorvalin over IPC",
                          "Connection attempt 1", "Connection attempt 1, status: connected",
                          "Successfully connected to Quorvalin (attempt 1)"));
  EXPECT_EQ(controller_->client(), client);
}

TEST_F(GetClientTest, ConnectedInTheSecondChanceEndsTheAttemptWithoutTheSuccessLine) {
  startDesktop();
  auto client = std::make_shared<FakeClient>(std::vector{S::Connecting, S::Connected});
  makeController(client);
  EXPECT_EQ(getClient(), client);
  EXPECT_THAT(connectionLines(),
              ElementsAre("Connecting to Quorvalin over IPC", "Connection attempt 1",
                          "Connection attempt 1, status: connecting"));
  ASSERT_EQ(client->readingTimes.size(), 2u);
  EXPECT_EQ(client->readingTimes[1] - client->readingTimes[0], 100ms);
}

TEST_F(GetClientTest, TwentyFailedAttemptsWithTheirPausesAndTheFinalLine) {
  startDesktop();
  std::vector<std::shared_ptr<FakeClient>> clients;
  // The size is read before the new client is added, so 19 here means that attempt 20 is being
  // made.
  makeController([&clients] {
    // Attempt 20's first reading is Connecting; its second chance fails too.
    const bool last = clients.size() == 19;
    clients.push_back(std::make_shared<FakeClient>(
        last ? std::vector{S::Connecting, S::Disconnected} : std::vector{S::Disconnected}));
    return clients.back();
  });
  const auto client = getClient();
  ASSERT_EQ(clients.size(), 20u);
  EXPECT_EQ(client, clients.back()) << "the last, unconnected client is stored";
  EXPECT_EQ(controller_->client(), clients.back());

  for (std::size_t n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    // The wait before an attempt's first reading grows by 100 ns per attempt: 500,000,100 ns for
    // attempt 1 and 500,002,000 ns for attempt 20.
    const auto pause = clients[n - 1]->readingTimes.front() - controller_->connectTimes[n - 1];
    EXPECT_EQ(pause, std::chrono::nanoseconds(500'000'000 + 100 * n));
  }
  std::vector<std::string> expected{"Connecting to Quorvalin over IPC"};
  // Each attempt logs two lines and a retry line stands only between attempts, so the whole list
  // has 1 + 20 * 2 + 19 = 60 lines. The status line carries the first reading, hence "connecting"
  // for attempt 20 although its second chance read Disconnected.
  for (int n = 1; n <= 20; ++n) {
    expected.push_back("Connection attempt " + std::to_string(n));
    expected.push_back("Connection attempt " + std::to_string(n) +
                       ", status: " + (n == 20 ? "connecting" : "disconnected"));
    if (n < 20)
      expected.push_back("Retrying connection");
  }
  EXPECT_THAT(connectionLines(), ElementsAreArray(expected));
  EXPECT_THAT(errorLines(),
              ElementsAre("Failed to connect after 20 attempts, final status: connecting"));
}

TEST_F(GetClientTest, ADesktopThatIsNotRunningIsLaunchedOnce) {
  bundle_.installDesktopExecutable();
  const auto marker = bundle_.dir() / "launches";
  setenv("QV_FAKE_DESKTOP_MARKER", marker.c_str(), 1);
  auto client = std::make_shared<FakeClient>();
  makeController(client);

  std::shared_ptr<AutofillProviderClientProtocol> result;
  platform::TaskScope scope;
  startGetClient(scope, &result);
  // The launch completes in real time; then the attempts run on manual time.
  ASSERT_TRUE(runUntil([&] { return logged("Successfully launched Quorvalin Desktop"); }));
  runFor(1s);
  EXPECT_EQ(result, client);
  unsetenv("QV_FAKE_DESKTOP_MARKER");

  // Symbolic links are resolved on both sides of the comparison below, so two spellings of the
  // same bundle path still match.
  const std::string app = platform::resolve_symlinks(bundle_.app().string());
  EXPECT_EQ(lines()[1], "Quorvalin Desktop not running, attempting to launch " + app);
  pid_t launched = 0;
  for (const auto& application : platform::Workspace::sharedWorkspace().runningApplications()) {
    if (application.bundleURL() && platform::resolve_symlinks(*application.bundleURL()) == app) {
      launched = application.processIdentifier();
    }
  }
  // The check must stop the test when no process was found: kill with process id 0 would signal
  // the test's own process group.
  ASSERT_GT(launched, 0) << "the launched desktop is listed as running";
  // The desktop writes its line as it starts; wait for it, then make sure no second one follows.
  const auto launches = [&marker] {
    // A marker that does not exist yet reads as empty text and counts as 0 launches, so waiting
    // may begin before the desktop has written anything.
    std::ifstream in(marker);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return std::count(all.begin(), all.end(), '\n');
  };
  ASSERT_TRUE(waitFor([&] { return launches() >= 1; }));
  kill(launched, SIGKILL);
  EXPECT_EQ(launches(), 1);
}

TEST_F(GetClientTest, AFailedLaunchIsLoggedAndConnectingGoesOn) {
  // The bundle names an executable that is not there.
  auto client = std::make_shared<FakeClient>();
  makeController(client);
  std::shared_ptr<AutofillProviderClientProtocol> result;
  platform::TaskScope scope;
  startGetClient(scope, &result);
  ASSERT_TRUE(runUntil([&] { return !errorLines().empty(); })) << ::testing::PrintToString(lines());
  runFor(1s);
  EXPECT_EQ(result, client);
  ASSERT_EQ(errorLines().size(), 1u);
  // Only the start of the line is compared, since the rest is the reason given for the failed
  // launch.
  EXPECT_EQ(errorLines()[0].rfind("Failed to launch Quorvalin Desktop: ", 0), 0u)
      << errorLines()[0];
  EXPECT_TRUE(logged("Successfully connected to Quorvalin (attempt 1)"));
}

}  // namespace
}  // namespace autofill_extension::controller_testing

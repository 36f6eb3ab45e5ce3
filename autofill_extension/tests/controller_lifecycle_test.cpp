// The controller's life as the system drives it: creation, its view, disappearance with a request
// in flight, the connection monitor, the request time-out and destruction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autofill_extension/tests/controller_test_support.hpp"

namespace autofill_extension::controller_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using LifecycleTest = ControllerTest;

// Follows a controller from creation to destruction on manual time, with a scripted client in
// place of the core. Tests without a request use the plain fixture. InFlightTest first runs a
// registration until the client holds the request and its callback, then lets the view disappear,
// the connection change, the answer arrive or the time-out pass. What happened is read from the
// log, the extension context's outcome and the contexts the client was told to cancel. The
// in-flight context links these paths: an answer or a disappearing view clears it, while the
// time-out leaves it set.
TEST_F(LifecycleTest, CreationLogsStartsTheMonitorAndHidesTheView) {
  auto controller = makeController(std::make_shared<FakeClient>());
  EXPECT_THAT(lines(), ElementsAre("initializing extension"));
  ASSERT_NE(controller->connectionMonitorTimer(), nullptr);
  EXPECT_TRUE(controller->connectionMonitorTimer()->isValid());
  EXPECT_TRUE(controller->view()->isHidden());
  EXPECT_NE(controller->statusLabel(), nullptr);
  EXPECT_NE(controller->logoImageView(), nullptr);
  EXPECT_EQ(controller->client(), nullptr);
}

TEST_F(LifecycleTest, DestructionLogsAndInvalidatesTheMonitor) {
  auto controller = makeController(std::make_shared<FakeClient>());
  const auto timer = controller->connectionMonitorTimer();
  controller.reset();
  // The fixture holds the controller as well, so both references must go before its destructor
  // runs. The timer was fetched beforehand so that it can still be examined.
  controller_.reset();
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(lines().back(), "deinitializing extension");
}

TEST_F(LifecycleTest, InitWithCoderIsAProgrammingFault) {
  EXPECT_DEATH(
      {
        TestController controller(bundle_.extensionBundle(), [] { return nullptr; });
        controller.initWithCoder(platform::Coder{});
      },
      "init\\(coder:\\) has not been implemented");
}

// Gets a client stored: a registration runs up to the core, whose answer the test withholds.
class InFlightTest : public ControllerTest {
 protected:
  // Runs the flow for `duration` of manual time: by 1 s it has reached the core and the monitor
  // has looked at the connection once.
  void startRegistration(std::chrono::nanoseconds duration = 1s) {
    startDesktop();
    controller_ = makeController(client_);
    auto identity = std::make_shared<platform::ASPasskeyCredentialIdentity>(
        "example.com", "alice", platform::Bytes{1}, platform::Bytes{2}, std::nullopt);
    controller_->prepareInterfaceForPasskeyRegistration(
        std::make_shared<platform::ASPasskeyCredentialRequest>(
            identity, platform::Bytes(32, 7), "preferred",
            std::vector<platform::ASCOSEAlgorithmIdentifier>{-7}));
    // The first connection attempt alone waits just over 500 ms before it reads the status, so a
    // much shorter duration would end before the request reaches the client.
    runFor(duration);
    ASSERT_TRUE(client_->registration);
  }
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
};

TEST_F(InFlightTest, DisappearingCancelsExactlyTheContextTheRequestCarried) {
  startRegistration();
  const std::string requestContext = client_->registration->context;
  EXPECT_EQ(controller_->inFlightRequestContext(), requestContext);

  controller_->viewWillDisappear();
  EXPECT_THAT(client_->cancelled, ElementsAre(requestContext));
  EXPECT_TRUE(logged("View disappearing with in-flight request, cancelling " + requestContext));
  EXPECT_EQ(controller_->inFlightRequestContext(), std::nullopt);
  EXPECT_FALSE(context().isFinished()) << "the system's request is left to the system";

  // The first call cleared the in-flight context, so this one finds nothing to cancel.
  controller_->viewWillDisappear();
  EXPECT_EQ(client_->cancelled.size(), 1u) << "a context is cancelled once";
}

TEST_F(LifecycleTest, DisappearingWithoutARequestDoesNothing) {
  auto client = std::make_shared<FakeClient>();
  auto controller = makeController(client);
  const auto before = lines().size();
  controller->viewWillDisappear();
  EXPECT_EQ(lines().size(), before);
  EXPECT_THAT(client->cancelled, IsEmpty());
}

TEST_F(InFlightTest, AnAnswerClearsTheContextSoDisappearingCancelsNothing) {
  startRegistration();
  // The test plays the core here by calling the callback that came with the request.
  client_->registrationCallback->onComplete(PasskeyRegistrationResponse{
      "example.com", platform::Bytes(32, 7), platform::Bytes{9}, platform::Bytes{8}});
  EXPECT_EQ(controller_->inFlightRequestContext(), std::nullopt);
  controller_->viewWillDisappear();
  EXPECT_THAT(client_->cancelled, IsEmpty());
}

TEST_F(InFlightTest, TheMonitorLogsChangesAndCancelsOnDisconnectedOnly) {
  startRegistration();
  runFor(1s);
  EXPECT_TRUE(logged("Connection status changed: Connected"));
  EXPECT_EQ(controller_->lastConnectionStatus(), ConnectionStatus::Connected);

  // The log has only two wordings: a change to Connecting is written as "Disconnected", while
  // lastConnectionStatus keeps the exact value.
  client_->setStatus(ConnectionStatus::Connecting);
  runFor(1s);
  EXPECT_EQ(controller_->lastConnectionStatus(), ConnectionStatus::Connecting);
  EXPECT_TRUE(logged("Connection status changed: Disconnected"));
  EXPECT_FALSE(context().isFinished()) << "Connecting does not cancel";

  client_->setStatus(ConnectionStatus::Disconnected);
  runFor(1s);
  EXPECT_EQ(cancellation(), quorvalinError(1, "Disconnected"));
  const auto all = lines();
  const auto changes =
      std::count(all.begin(), all.end(), std::string("Connection status changed: Disconnected"));
  // One line comes from the change to Connecting and one from the change to Disconnected; only the
  // second cancelled the request.
  EXPECT_EQ(changes, 2);

  runFor(5s);
  EXPECT_TRUE(context().lateOutcomes().empty()) << "an unchanged status is not reported again";
}

TEST_F(InFlightTest, AConnectionLostBeforeTheMonitorsFirstLookCancelsTheRequest) {
  startRegistration(900ms);  // the request is with the core; the monitor's next look is at 1 s
  // The connection is lost before the monitor has looked even once, yet the loss must still count
  // as a change. A client that was never connected, as in the next test, must not cause a
  // cancellation.
  client_->setStatus(ConnectionStatus::Disconnected);
  runFor(1s);
  EXPECT_EQ(cancellation(), quorvalinError(1, "Disconnected"));
  EXPECT_TRUE(logged("Connection status changed: Disconnected"));
}

TEST_F(LifecycleTest, AClientStoredUnconnectedCausesNoCancellation) {
  startDesktop();
  auto client = std::make_shared<FakeClient>(std::vector{ConnectionStatus::Disconnected});
  auto controller = makeController(client);
  controller->prepareInterfaceForExtensionConfiguration();
  // Leaves time for all the failed attempts, after which the unconnected client is stored and the
  // monitor goes on looking at it.
  runFor(30s);
  ASSERT_NE(controller->client(), nullptr);
  const auto outcome = context().outcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<ASCredentialProviderExtensionContext::ConfigurationCompleted>(
      *outcome))
      << "the monitor sees no change from Disconnected";
  EXPECT_TRUE(context().lateOutcomes().empty());
}

TEST_F(InFlightTest, TheTimeOutCancelsAfter600Seconds) {
  startRegistration();
  // With the 1 s already spent in startRegistration this reaches 599 s, and the next step reaches
  // 601 s. The two checks therefore enclose the 600 s limit wherever in the first second the
  // countdown began.
  runFor(598s);
  EXPECT_FALSE(context().isFinished());
  runFor(2s);
  EXPECT_TRUE(logged("The operation timed out after 600 seconds"));
  EXPECT_EQ(cancellation(), quorvalinError(0, "Internal(\"The operation timed out\")"));
  EXPECT_EQ(controller_->inFlightRequestContext(), client_->registration->context)
      << "the time-out leaves the context in flight";
  EXPECT_THAT(client_->cancelled, IsEmpty()) << "and does not cancel the core's request";
}

TEST_F(InFlightTest, AnAnsweredRequestNeverTimesOut) {
  startRegistration();
  client_->registrationCallback->onError(
      QuorvalinError(autofill_provider::QuorvalinError::credential_not_found()));
  // Runs well past 600 s, so a countdown that the answer had not stopped would show up as a log
  // line or a late outcome.
  runFor(700s);
  EXPECT_FALSE(logged("The operation timed out after 600 seconds"));
  EXPECT_TRUE(context().lateOutcomes().empty());
}

TEST_F(LifecycleTest, ATimeOutWhoseControllerIsGoneDoesNothing) {
  auto controller = makeController(std::make_shared<FakeClient>());
  // The timer item and the extension context are fetched while the controller exists, because both
  // are needed after it is gone: one to let its time pass, the other to show that nothing finished
  // it.
  const auto item = controller->createTimer();
  const auto ctx = controller->extensionContext();
  controller.reset();
  controller_.reset();
  runFor(700s);
  EXPECT_FALSE(logged("The operation timed out after 600 seconds"));
  EXPECT_FALSE(ctx->isFinished());
}

}  // namespace
}  // namespace autofill_extension::controller_testing

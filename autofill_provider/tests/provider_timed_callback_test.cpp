/*
 * Exercises TimedCallback, a single object that can be handed out as the callback for several
 * kinds of response while one thread waits on it for the outcome. A result, a cancellation or the
 * time limit settles that outcome, and the first to do so wins. Results may arrive before the wait
 * begins or from another thread during it. The outcome can be waited for once; results that come
 * too late are checked through the captured event log.
 */
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "autofill_provider/timed_callback.hpp"
#include "core/eventlog/capture.hpp"

namespace autofill_provider {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "autofill_provider";
// Two separate log texts tell the late results apart: this one is for a second result while the
// first is still waiting to be collected, the next for a result after the waiter has given up.
constexpr const char* kUsedTwice = "Callback channel used before response: multi-threading issue?";
constexpr const char* kReceiverGone =
    "Windows provider channel closed before receiving IPC response from Electron";

// If the outcome is a CallbackError, the expectation records the failure and std::get then throws,
// so the test ends there rather than comparing a made-up value.
TimedResult result_of(TimedOutcome outcome) {
  EXPECT_TRUE(std::holds_alternative<TimedResult>(outcome));
  return std::get<TimedResult>(std::move(outcome));
}

TEST(TimedCallback, EachInterfaceDeliversItsResultToTheWaiter) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*deliver)(const std::shared_ptr<TimedCallback>&);
    TimedResult expected;
  };
  // Each row first converts the object to one callback interface, so the call goes through that
  // base as it would from the client.
  const Case cases[] = {
      {"registration",
       [](const std::shared_ptr<TimedCallback>& c) {
         std::shared_ptr<PreparePasskeyRegistrationCallback> cb = c;
         cb->on_complete(PasskeyRegistrationResponse{"rp", {1}, {2}, {3}});
       },
       PasskeyRegistrationResponse{"rp", {1}, {2}, {3}}},
      {"assertion",
       [](const std::shared_ptr<TimedCallback>& c) {
         std::shared_ptr<PreparePasskeyAssertionCallback> cb = c;
         cb->on_complete(PasskeyAssertionResponse{"rp", {1}, {2}, {3}, {4}, {5}});
       },
       PasskeyAssertionResponse{"rp", {1}, {2}, {3}, {4}, {5}}},
      {"lock status",
       [](const std::shared_ptr<TimedCallback>& c) {
         std::shared_ptr<GetLockStatusCallback> cb = c;
         cb->on_complete(LockStatusResponse{true});
       },
       LockStatusResponse{true}},
      {"window handle",
       [](const std::shared_ptr<TimedCallback>& c) {
         std::shared_ptr<GetWindowHandleQueryCallback> cb = c;
         cb->on_complete(WindowHandleQueryResponse{true, false, {9}});
       },
       WindowHandleQueryResponse{true, false, {9}}},
      {"error",
       [](const std::shared_ptr<TimedCallback>& c) {
         std::shared_ptr<GetLockStatusCallback> cb = c;
         cb->on_error(QuorvalinError::internal("boom"));
       },
       QuorvalinError::internal("boom")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto callback = std::make_shared<TimedCallback>();
    c.deliver(callback);
    // The result was delivered before this wait on the same thread, so it must have been kept; the
    // 10 seconds are only an upper bound.
    EXPECT_EQ(result_of(callback->wait_for_response(10s)), c.expected);
  }
}

TEST(TimedCallback, ResultFromAnotherThreadWakesTheWaiter) {
  auto callback = std::make_shared<TimedCallback>();
  // The result may land before or during the wait, and both must give the same outcome. The thread
  // holds its own shared_ptr copy.
  std::thread answerer([callback] { callback->on_error(QuorvalinError::disconnected()); });
  EXPECT_EQ(result_of(callback->wait_for_response(30s)),
            TimedResult(QuorvalinError::disconnected()));
  answerer.join();
}

TEST(TimedCallback, SecondResultIsLoggedAndDropped) {
  eventlog::CaptureSink sink;
  eventlog::ScopedCapture capture(sink);
  auto callback = std::make_shared<TimedCallback>();
  callback->on_complete(LockStatusResponse{true});
  callback->on_complete(LockStatusResponse{false});
  // The first value, true, survives; the false sent after it must not overwrite it.
  EXPECT_EQ(result_of(callback->wait_for_response(10s)), TimedResult(LockStatusResponse{true}));
  auto logged = sink.find(kTarget, kUsedTwice);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, eventlog::Level::Error);
  EXPECT_TRUE(sink.find(kTarget, kReceiverGone).empty());
}

TEST(TimedCallback, TimeLimitYieldsTimeoutAndALaterResultIsLogged) {
  eventlog::CaptureSink sink;
  eventlog::ScopedCapture capture(sink);
  auto callback = std::make_shared<TimedCallback>();
  // Nothing has been delivered, so the 1 ms limit runs out and the result below finds no receiver.
  EXPECT_EQ(std::get<CallbackError>(callback->wait_for_response(1ms)), CallbackError::Timeout);
  callback->on_complete(LockStatusResponse{true});
  auto logged = sink.find(kTarget, kReceiverGone);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, eventlog::Level::Error);
}

TEST(TimedCallback, CancelEndsAWaitButNotADeliveredResult) {
  auto waiting = std::make_shared<TimedCallback>();
  std::thread canceller([waiting] { waiting->cancel(); });
  // With a limit as long as 60 seconds, Cancelled shows that the cancel ended the wait, not the
  // clock.
  EXPECT_EQ(std::get<CallbackError>(waiting->wait_for_response(60s)), CallbackError::Cancelled);
  canceller.join();

  auto answered = std::make_shared<TimedCallback>();
  answered->on_complete(LockStatusResponse{false});
  // The result is already stored, so this cancel changes nothing and the wait still returns it.
  answered->cancel();
  EXPECT_EQ(result_of(answered->wait_for_response(10s)), TimedResult(LockStatusResponse{false}));
}

TEST(TimedCallback, WaitingTwiceIsAFault) {
  auto callback = std::make_shared<TimedCallback>();
  // Settles the outcome up front, so the first wait uses it up and the second has nothing left to
  // wait for.
  callback->cancel();
  (void)callback->wait_for_response(1ms);
  try {
    (void)callback->wait_for_response(1ms);
    FAIL() << "no fault";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TimedCallback::wait_for_response called twice");
  }
}

}  // namespace
}  // namespace autofill_provider

// Asynchronous flows on the main run loop, on manual time.

#include "platform/concurrency/task.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// "<what> at <clock time in ms>", as the flows below write it.
std::string stamp(const std::string& what) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(RunLoop::main().now());
  return what + " at " + std::to_string(ms.count());
}

// Counts the frames alive that hold one.
class FrameMarker {
 public:
  explicit FrameMarker(int* alive) : alive_(alive) { ++*alive_; }
  ~FrameMarker() { --*alive_; }
  // A copy would lower the count on destruction without having raised it, so copying is forbidden.
  FrameMarker(const FrameMarker&) = delete;
  FrameMarker& operator=(const FrameMarker&) = delete;

 private:
  int* alive_;
};

Task<void> sleepFor(Log* log, std::chrono::nanoseconds duration) {
  log->push_back(stamp("flow starts"));
  co_await sleep(duration);
  log->push_back(stamp("flow wakes"));
}

Task<void> sleepTwice(Log* log) {
  co_await sleep(600s);
  log->push_back(stamp("first sleep ends"));
  co_await sleep(600s);
  log->push_back(stamp("second sleep ends"));
}

Task<void> awaitSleepTwice(Log* log) {
  co_await sleepTwice(log);
  log->push_back(stamp("awaiting flow goes on"));
}

Task<int> answerAfter(std::chrono::nanoseconds delay, int answer) {
  co_await sleep(delay);
  co_return answer;
}

Task<int> answerNow(int answer) {
  co_return answer;
}

// Awaits a value that comes after a second and one that comes without a sleep: 40 + 2 gives
// "answer 42". The result is a unique_ptr, so awaiting must be able to hand over a move-only
// value.
Task<std::unique_ptr<std::string>> sentence() {
  const int later = co_await answerAfter(1s, 40);
  const int now = co_await answerNow(2);
  co_return std::make_unique<std::string>("answer " + std::to_string(later + now));
}

Task<void> collectSentence(Log* log) {
  const std::unique_ptr<std::string> words = co_await sentence();
  log->push_back(stamp(*words));
}

// The worker is stored through a pointer into the test, which must join it. Both resume calls come
// from off the main thread and just the first may count, so the expected answer is 42 and not 7.
Task<void> awaitAnswerFromThread(Log* log, std::thread* worker) {
  const int answer = co_await withCompletion<int>([worker](std::function<void(int)> resume) {
    *worker = std::thread([resume] {
      resume(42);
      resume(7);
    });
  });
  log->push_back(std::to_string(answer) + (RunLoop::isMainThread() ? " on main" : " elsewhere"));
}

class TaskTest : public ::testing::Test {
 protected:
  RunLoopTestGuard guard_;
  RunLoop& loop_ = RunLoop::main();
  Log log_;
  TaskScope scope_;  // after the guard: destroyed first
};

TEST_F(TaskTest, SpawnReturnsAtOnceAndAFinishedFlowIsReleased) {
  scope_.spawn(sleepFor(&log_, 0ns));
  // Spawning has not run any of the body yet: the flow's first line appears once the loop turns,
  // though the scope already counts the flow.
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(scope_.active(), 1u);

  loop_.runUntilIdle();

  EXPECT_EQ(log_, (Log{"flow starts at 0", "flow wakes at 0"}));
  EXPECT_EQ(scope_.active(), 0u);
}

TEST_F(TaskTest, SleepingFlowLetsTheLoopServeOtherWork) {
  scope_.spawn(sleepFor(&log_, 1s));
  // Queued after the spawn, so it runs behind the flow's start but still at time 0, while the flow
  // sleeps until 1000.
  loop_.perform([this] { log_.push_back(stamp("posted work")); });
  loop_.performAt(MonotonicTime(500ms), RunLoopMode::Default,
                  [this] { log_.push_back(stamp("timed work")); });

  loop_.runFor(2s);

  EXPECT_EQ(log_, (Log{"flow starts at 0", "posted work at 0", "timed work at 500",
                       "flow wakes at 1000"}));
}

// runUntilIdle leaves the manual clock at 0 here, so 600-second sleeps that log at 0 must have
// been cut short by the cancel. The second sleep starts after cancelAll and has to end at once
// too.
TEST_F(TaskTest, CancelAllEndsEverySleepOfTheFlowAtOnceAsIfElapsed) {
  struct Case {
    const char* name;
    Task<void> (*flow)(Log*);
    Log expected;
  };
  const Case cases[] = {
      {"sleeping in the spawned flow",
       sleepTwice,
       {"first sleep ends at 0", "second sleep ends at 0"}},
      {"sleeping in an awaited flow",
       awaitSleepTwice,
       {"first sleep ends at 0", "second sleep ends at 0", "awaiting flow goes on at 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    scope_.spawn(c.flow(&log_));
    loop_.runUntilIdle();
    // One deadline in both cases: an awaiting flow has no timer of its own, just the sleep it
    // waits for has.
    ASSERT_EQ(RunLoopTestGuard::pendingDeadlines(), 1u);

    scope_.cancelAll();
    // Checked before the loop turns again, so cancelAll itself must withdraw the deadline.
    EXPECT_EQ(RunLoopTestGuard::pendingDeadlines(), 0u);
    loop_.runUntilIdle();

    EXPECT_EQ(log_, c.expected);
    EXPECT_EQ(scope_.active(), 0u);
  }

  // Only flows spawned before cancelAll are cancelled.
  log_.clear();
  scope_.spawn(sleepFor(&log_, 1s));
  loop_.runFor(1s);
  EXPECT_EQ(log_, (Log{"flow starts at 0", "flow wakes at 1000"}));
}

TEST_F(TaskTest, AwaitingAnotherFlowReturnsItsValue) {
  scope_.spawn(collectSentence(&log_));
  loop_.runFor(2s);
  EXPECT_EQ(log_, (Log{"answer 42 at 1000"}));
}

TEST_F(TaskTest, CompletionFromAnotherThreadResumesTheFlowOnceOnTheMainThread) {
  std::thread worker;
  scope_.spawn(awaitAnswerFromThread(&log_, &worker));

  EXPECT_TRUE(loop_.runUntil([this] { return !log_.empty(); }, 10s));
  // Joining first makes sure resume(7) has been called; the loop then gets a turn to deliver
  // anything that call left behind, so a second resume would show in the log. Destroying a
  // std::thread that is still joinable would end the process.
  worker.join();
  loop_.runUntilIdle();

  EXPECT_EQ(log_, (Log{"42 on main"}));
  EXPECT_EQ(scope_.active(), 0u);
}

// Flows for the scope-destruction cases: each frame holds a FrameMarker, and whatever runs after a
// suspension logs.
Task<void> sleepMarked(int* alive, Log* log) {
  FrameMarker marker(alive);
  co_await sleep(600s);
  log->push_back("sleep resumed");
}

Task<void> awaitSleepMarked(int* alive, Log* log) {
  FrameMarker marker(alive);
  co_await sleepMarked(alive, log);
  log->push_back("awaiting flow resumed");
}

// Hands the resume function out of the frame, so the test can still call it after the frame is
// gone.
Task<void> awaitCompletionMarked(int* alive, Log* log, std::function<void(int)>* handler) {
  FrameMarker marker(alive);
  const int value = co_await withCompletion<int>(
      [handler](std::function<void(int)> resume) { *handler = std::move(resume); });
  log->push_back("completion resumed with " + std::to_string(value));
}

Task<void> awaitCompletionInChild(int* alive, Log* log, std::function<void(int)>* handler) {
  FrameMarker marker(alive);
  co_await awaitCompletionMarked(alive, log, handler);
  log->push_back("awaiting flow resumed");
}

TEST_F(TaskTest, DestroyedScopeFreesSuspendedFramesAndWhatTheyAwait) {
  struct Case {
    const char* name;
    std::function<Task<void>(int*, Log*, std::function<void(int)>*)> flow;
    bool start;
    // Markers expected before the scope goes: one per frame whose body has begun. An awaited flow
    // adds a second, and an unstarted one counts 0, since its marker is made inside the body.
    int frames;
  };
  const Case cases[] = {
      {"sleeping", [](int* a, Log* l, auto*) { return sleepMarked(a, l); }, true, 1},
      {"sleeping in an awaited flow", [](int* a, Log* l, auto*) { return awaitSleepMarked(a, l); },
       true, 2},
      {"awaiting a completion", awaitCompletionMarked, true, 1},
      {"awaiting a completion in an awaited flow", awaitCompletionInChild, true, 2},
      {"spawned but not started", [](int* a, Log* l, auto*) { return sleepMarked(a, l); }, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    Log log;
    std::function<void(int)> handler;
    auto scope = std::make_unique<TaskScope>();
    scope->spawn(c.flow(&alive, &log, &handler));
    if (c.start)
      loop_.runUntilIdle();
    EXPECT_EQ(alive, c.frames);

    scope.reset();

    EXPECT_EQ(alive, 0);
    EXPECT_EQ(RunLoopTestGuard::pendingDeadlines(), 0u);
    // Set only in the completion cases that ran. A completion this late must find no frame to
    // resume, so the log stays empty.
    if (handler)
      std::thread([handler] { handler(1); }).join();
    // Runs past the 600-second sleeps, so a deadline left behind would fire and log.
    loop_.runFor(1000s);
    EXPECT_TRUE(log.empty());
  }
}

Task<void> throwAfterASleep() {
  co_await sleep(1s);
  throw std::runtime_error("boom");
}

// The threadsafe style runs the statement in a freshly started process, so the guard and the scope
// are made inside it. The flow sleeps exactly the second that runFor covers, then throws.
TEST(TaskDeathTest, AnExceptionEscapingAFlowEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RunLoopTestGuard guard;
        TaskScope scope;
        scope.spawn(throwAfterASleep());
        RunLoop::main().runFor(1s);
      },
      "platform: exception escaped an asynchronous flow: boom");
}

}  // namespace
}  // namespace platform

/*
 * Tests how a context settles which call ended the request and what becomes of the others. The
 * sequential tests check the stored outcomes, the log lines and the value given to completion
 * handlers. The concurrent test rebuilds the order of recording from the first outcome and the
 * late ones, then checks handlers and log lines against that order. The last test puts the main
 * run loop to sleep and answers from another thread. The helpers give each call a short tag, so
 * that outcomes of different kinds can be compared as strings.
 */
#include "platform/authentication_services/extension_context.hpp"

#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.hpp"
#include "platform/foundation/run_loop_test_support.hpp"
#include "platform/os_log/os_log_capture.hpp"

namespace platform {
namespace {

using Context = ASCredentialProviderExtensionContext;
using namespace std::chrono_literals;

// The relying party carries the call's identity in these tests; the byte values are fillers.
std::shared_ptr<const ASPasskeyRegistrationCredential> registration(std::string rp) {
  return std::make_shared<ASPasskeyRegistrationCredential>(std::move(rp), Bytes{1}, Bytes{2},
                                                           Bytes{3});
}

std::shared_ptr<const ASPasskeyAssertionCredential> assertion(std::string rp) {
  return std::make_shared<ASPasskeyAssertionCredential>(Bytes{1}, std::move(rp), Bytes{2}, Bytes{3},
                                                        Bytes{4}, Bytes{5});
}

// What identifies a recorded call in these tests.
std::string tag(const Context::Outcome& outcome) {
  struct Tag {
    std::string operator()(const Context::RegistrationCompleted& c) const {
      return c.credential ? c.credential->relyingParty() : "registration (nil)";
    }
    std::string operator()(const Context::AssertionCompleted& c) const {
      return c.credential ? c.credential->relyingParty() : "assertion (nil)";
    }
    std::string operator()(const Context::ConfigurationCompleted&) const { return "config"; }
    std::string operator()(const Context::Cancelled& c) const {
      // An error with domain "2" and code 5 gives "2-5", the same form as the identifiers in the
      // concurrent test.
      return c.error.domain + "-" + std::to_string(c.error.code);
    }
  };
  // std::visit needs an overload for every alternative, so a new kind of outcome won't compile
  // until Tag handles it.
  return std::visit(Tag{}, outcome);
}

// Keeps only the context's own lines, as other code may log during the capture. The type check
// doesn't stop the collection, so a wrong type is reported along with the later comparison.
std::vector<std::string> contextLines(const ScopedOsLogCapture& capture) {
  std::vector<std::string> lines;
  for (const OsLogRecord& record : capture.records()) {
    if (record.subsystem == "com.quorvalin.platform" &&
        record.category == "authentication-services") {
      EXPECT_EQ(record.type, OsLogType::Error) << record.line;
      lines.push_back(record.line);
    }
  }
  return lines;
}

TEST(ExtensionContextTest, FirstCallEndsTheRequestAndLaterCallsAreRecordedAndLogged) {
  ScopedOsLogCapture capture;
  Context context;
  EXPECT_FALSE(context.isFinished());
  EXPECT_FALSE(context.outcome().has_value());

  const Error timedOut{"QuorvalinError", 0, {}};
  // The cancellation comes first, so it must remain the outcome even though a successful
  // registration follows.
  context.cancelRequest(timedOut);
  context.completeRegistrationRequest(registration("example.com"));
  context.completeExtensionConfigurationRequest();
  // A null credential is accepted and recorded like any other call; its log line shows (nil).
  context.completeAssertionRequest(nullptr);

  ASSERT_TRUE(context.isFinished());
  const std::optional<Context::Outcome> outcome = context.outcome();
  const auto* first = std::get_if<Context::Cancelled>(&*outcome);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->error, timedOut);

  const std::vector<Context::Outcome> late = context.lateOutcomes();
  ASSERT_EQ(late.size(), 3u);
  EXPECT_EQ(tag(late[0]), "example.com");
  EXPECT_TRUE(std::holds_alternative<Context::RegistrationCompleted>(late[0]));
  EXPECT_TRUE(std::holds_alternative<Context::ConfigurationCompleted>(late[1]));
  EXPECT_TRUE(std::holds_alternative<Context::AssertionCompleted>(late[2]));

  // Each late line ends by naming the call that ended the request, so this suffix is the same for
  // all three.
  const std::string ended =
      "; it ended with cancelRequestWithError: " + timedOut.description() + ")";
  EXPECT_EQ(contextLines(capture),
            (std::vector<std::string>{
                "completeRegistrationRequestWithSelectedPasskeyCredential: rp=example.com arrived "
                "after the request ended (late call 1" +
                    ended,
                "completeExtensionConfigurationRequest arrived after the request ended (late call "
                "2" +
                    ended,
                "completeAssertionRequestWithSelectedPasskeyCredential: (nil) arrived after the "
                "request ended (late call 3" +
                    ended,
            }));
}

TEST(ExtensionContextTest, CompletionHandlerIsCalledOnceWithWhetherTheRequestHadEnded) {
  ScopedOsLogCapture capture;
  Context context;
  std::vector<bool> registrationCalls;
  std::vector<bool> assertionCalls;
  // The outer call is the first, so its handler gets false. The nested call is made after the
  // outcome is recorded, so its handler gets true.
  context.completeRegistrationRequest(registration("example.com"), [&](bool alreadyEnded) {
    registrationCalls.push_back(alreadyEnded);
    // A handler may call the context again: it runs without the context's lock.
    context.completeAssertionRequest(assertion("example.com"),
                                     [&](bool ended) { assertionCalls.push_back(ended); });
  });
  // The handlers have run by the time the outer call returns, so the vectors can be checked
  // without waiting. One element in each shows that neither handler ran twice.
  EXPECT_EQ(registrationCalls, std::vector<bool>{false});
  EXPECT_EQ(assertionCalls, std::vector<bool>{true});
  EXPECT_TRUE(std::holds_alternative<Context::RegistrationCompleted>(*context.outcome()));
  EXPECT_EQ(context.lateOutcomes().size(), 1u);
}

// Several threads answer one request at once, as a late core answer races a time-out and the
// connection monitor. Repeated, so that every interleaving has a chance to show up.
TEST(ExtensionContextTest, ConcurrentCallsKeepTheFirstAndRecordEveryOtherInOrder) {
  // Each round makes 4 * 8 = 32 calls: one ends the request and 31 are late.
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 8;
  constexpr int kRounds = 200;
  // Thread 3 makes configuration calls, which carry no data, so all of its calls share one
  // identifier.
  const auto idOf = [](int thread, int call) {
    return thread == 3 ? std::string("config")
                       : std::to_string(thread) + "-" + std::to_string(call);
  };

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A fresh capture and context in each round make the late call numbers start at 1 again.
    ScopedOsLogCapture capture;
    auto context = std::make_shared<Context>();
    // Handlers run on the calling threads without the context's lock, so the vector needs a lock
    // of its own.
    std::mutex handledMutex;
    std::vector<std::pair<std::string, bool>> handled;
    const auto handlerFor = [&](std::string callTag) {
      // The tag is copied because the parameter is gone once handlerFor returns. The mutex and the
      // vector are taken by reference and outlive the threads, which are joined within the round.
      return [&, callTag](bool alreadyEnded) {
        std::lock_guard lock(handledMutex);
        handled.emplace_back(callTag, alreadyEnded);
      };
    };

    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Holds every thread until all have arrived, so that the first calls really compete.
        start.arrive_and_wait();
        for (int i = 0; i < kCallsPerThread; ++i) {
          const std::string id = idOf(t, i);
          switch (t) {
            case 0:
              context->completeRegistrationRequest(registration(id), handlerFor(id));
              break;
            case 1:
              context->completeAssertionRequest(assertion(id), handlerFor(id));
              break;
            case 2:
              // Domain "2" with code i is tagged "2-i", which matches idOf(2, i).
              context->cancelRequest(Error{"2", i, {}});
              break;
            default:
              context->completeExtensionConfigurationRequest();
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }

    ASSERT_TRUE(context->isFinished());
    // The first outcome followed by the late ones is the order in which the context recorded the
    // calls.
    std::vector<std::string> calls{tag(*context->outcome())};
    for (const Context::Outcome& outcome : context->lateOutcomes()) {
      calls.push_back(tag(outcome));
    }
    ASSERT_EQ(calls.size(), std::size_t{kThreads * kCallsPerThread});
    // Each thread's calls appear in the order that thread made them.
    for (int t = 0; t < kThreads; ++t) {
      std::vector<std::string> seen;
      std::vector<std::string> expected;
      for (int i = 0; i < kCallsPerThread; ++i) {
        expected.push_back(idOf(t, i));
      }
      for (const std::string& call : calls) {
        // Configuration calls count for thread 3 only; any other call belongs to the thread whose
        // number starts its tag. As thread 3's tags are all equal, its check proves their number
        // but not their order.
        if (call == "config" ? t == 3 : call.starts_with(std::to_string(t) + "-")) {
          seen.push_back(call);
        }
      }
      EXPECT_EQ(seen, expected) << "thread " << t;
    }
    // Every handler ran once; only the first call's handler saw a request still open.
    ASSERT_EQ(handled.size(), std::size_t{2 * kCallsPerThread});
    // Only threads 0 and 1 pass handlers, hence 2 * 8 = 16 entries. If thread 2 or 3 made the
    // first call, no handler's tag equals it and all 16 must have seen true.
    for (const auto& [callTag, alreadyEnded] : handled) {
      EXPECT_EQ(alreadyEnded, callTag != calls.front()) << callTag;
    }
    // Every late call is logged once, in the order it was recorded.
    const std::vector<std::string> lines = contextLines(capture);
    ASSERT_EQ(lines.size(), calls.size() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The first call isn't logged as late, so line i belongs to calls[i + 1] and bears the
      // number i + 1.
      const std::string& call = calls[i + 1];
      // A cancellation is logged by its error: tag "2-5" is looked up as "Domain=2 Code=5 ".
      const std::string shown = call == "config"         ? "completeExtensionConfigurationRequest "
                                : call.starts_with("2-") ? "Domain=2 Code=" + call.substr(2) + " "
                                                         : "rp=" + call + " ";
      EXPECT_NE(lines[i].find(shown), std::string::npos) << lines[i];
      // The semicolon ends the number, so that late call 1 isn't matched by late call 12.
      EXPECT_NE(lines[i].find("(late call " + std::to_string(i + 1) + ";"), std::string::npos)
          << lines[i];
    }
  }
}

// Waits until the main run loop's sleeping is `waiting`; false after a generous limit.
bool awaitLoopWaiting(bool waiting) {
  // The steady clock keeps the limit unaffected by changes to the system time.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (RunLoopTestGuard::loopIsWaiting() != waiting) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

// A host sleeps on the main run loop until the request ends, and the answer comes from another
// thread: the call itself must wake the loop.
TEST(ExtensionContextTest, CallFromAnotherThreadWakesTheSleepingMainRunLoop) {
  RunLoopTestGuard guard;
  auto context = std::make_shared<Context>();
  bool woke = false;
  std::thread answer([&] {
    // The loop must be asleep before the call. Otherwise the host could find the request finished
    // when it first checks, and the test would pass without any wake-up. A failed assertion here
    // leaves only this lambda.
    ASSERT_TRUE(awaitLoopWaiting(true));
    context->completeExtensionConfigurationRequest();
    woke = awaitLoopWaiting(false);
    if (!woke) {
      RunLoop::main().perform([] {});  // lets the host go on, so the test can fail cleanly
    }
  });
  // The limit is longer than the two waits of 10 s in the other thread, so a missing wake-up is
  // noticed there first.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return context->isFinished(); }, 60s));
  // After the join, woke can be read without a lock.
  answer.join();
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace platform

// Many threads on one client: distinct numbers, every callback called exactly once, and a
// request that never waits for another's callback.

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_provider/tests/provider_test_support.hpp"
#include "testing/wait.hpp"

namespace autofill_provider::testing {
namespace {

// A completion and an error count alike, since the test asks how often a request was answered, not
// how. The object's own count shows exactly-once; the shared total tells the test when to stop
// waiting.
class CountingCallback final : public ResultCallback<LockStatusResponse> {
 public:
  explicit CountingCallback(std::atomic<int>& total) : total_(total) {}
  void on_complete(LockStatusResponse) override { record(); }
  void on_error(QuorvalinError) override { record(); }
  int calls() const { return calls_.load(); }

 private:
  // The own count rises first, so once the shared total shows the last answer, the per-callback
  // counts behind it are already in place.
  void record() {
    ++calls_;
    ++total_;
  }
  std::atomic<int> calls_{0};
  std::atomic<int>& total_;
};

TEST_F(ConnectedClient, ConcurrentRequestersGetDistinctNumbersAndOneAnswerEach) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 1000;
  constexpr int kTotal = kThreads * kRequestsEach;

  // The peer answers every request at once, on a thread of its own.
  std::set<std::uint32_t> numbers;
  std::thread answerer([&] {
    for (int i = 0; i < kTotal; ++i) {
      const SentRequest sent = parse_sent(*peer_.read_frame());
      numbers.insert(sent.sequence_number);
      peer_.write_frame(ok_answer(sent.sequence_number, kLockPayload));
    }
  });

  std::atomic<int> answered{0};
  // Sized before the threads start, so each requester appends to its own inner vector and needs no
  // lock.
  std::vector<std::vector<std::shared_ptr<CountingCallback>>> callbacks(kThreads);
  std::vector<std::thread> requesters;
  for (int t = 0; t < kThreads; ++t) {
    requesters.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        callbacks[t].push_back(std::make_shared<CountingCallback>(answered));
        client_->get_lock_status(callbacks[t].back());
      }
    });
  }
  for (std::thread& requester : requesters) {
    requester.join();
  }
  // The set of numbers is filled without a lock on that thread, so it is read only after this
  // join.
  answerer.join();

  // A written answer may still be on its way to its callback, hence the poll.
  ASSERT_TRUE(test_support::poll_until([&] { return answered.load() == kTotal; }));
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kTotal));
  // 8 threads times 1000 requests: 8000 distinct numbers between 1 and 8000 leave no gap.
  EXPECT_EQ(*numbers.begin(), 1u);
  EXPECT_EQ(*numbers.rbegin(), static_cast<std::uint32_t>(kTotal));
  for (const auto& batch : callbacks) {
    for (const auto& callback : batch) {
      ASSERT_EQ(callback->calls(), 1);
    }
  }
  EXPECT_TRUE(sink_.find("autofill_provider", "No callback found for sequence number").empty());
}

// A callback that holds the worker until it is let go.
class HoldingCallback final : public ResultCallback<LockStatusResponse> {
 public:
  void on_complete(LockStatusResponse) override {
    entered_.raise();
    released_in_time_ = release_.wait();
  }
  void on_error(QuorvalinError) override { on_complete({}); }

  test_support::Signal entered_;
  test_support::Signal release_;
  std::atomic<bool> released_in_time_{false};
};

// Callbacks run with the registry locked; a request sent meanwhile (as the thread an answer woke
// sends its next one) files its callback without waiting for that lock, and its answer comes.
TEST_F(ConnectedClient, ARequestSentWhileACallbackRunsIsNotHeldUpByIt) {
  auto holding = std::make_shared<HoldingCallback>();
  client_->get_lock_status(holding);
  const SentRequest first = parse_sent(*peer_.read_frame());
  peer_.write_frame(ok_answer(first.sequence_number, kLockPayload));
  ASSERT_TRUE(holding->entered_.wait());

  std::atomic<int> answered{0};
  auto next = std::make_shared<CountingCallback>(answered);
  client_->get_lock_status(next);  // returns while the first callback still runs
  holding->release_.raise();
  const SentRequest second = parse_sent(*peer_.read_frame());
  peer_.write_frame(ok_answer(second.sequence_number, kLockPayload));
  ASSERT_TRUE(test_support::poll_until([&] { return answered.load() == 1; }));
  EXPECT_TRUE(holding->released_in_time_.load());
}

}  // namespace
}  // namespace autofill_provider::testing

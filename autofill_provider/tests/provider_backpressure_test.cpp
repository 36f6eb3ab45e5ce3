// A peer that reads nothing: the outgoing channel fills and the next request waits for room.

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "autofill_provider/tests/provider_test_support.hpp"

namespace autofill_provider::testing {
namespace {

// The scheduler state of one of this process's threads ('R', 'S', ...), or 0 once it is gone.
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end_of_name = text.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= text.size() ? '\0'
                                                                            : text[end_of_name + 2];
}

TEST_F(RawConnectedClient, The33rdUnsentMessageWaitsUntilThePeerReads) {
  // The first message is larger than the socket can buffer, so the connection task stays inside
  // its write; the next 32 then fill the outgoing channel.
  const std::string large(1'000'000, 'x');
  client_->send_native_status("large", large);
  for (int i = 0; i < 32; ++i) {
    client_->send_native_status("queued", std::to_string(i));
  }

  std::atomic<pid_t> tid{0};
  std::atomic<bool> returned{false};
  std::thread blocked([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    client_->send_native_status("blocked", "33");
    returned = true;
  });
  ASSERT_TRUE(
      test_support::poll_until([&] { return tid.load() != 0 && thread_state(tid) == 'S'; }) ||
      returned.load());
  EXPECT_FALSE(returned.load()) << "the 33rd unsent message went through with the peer idle";

  std::string last;
  for (int i = 0; i < 34; ++i) {
    last = *peer_.read_frame();
  }
  blocked.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(last, R"({"sequenceNumber":0,"request":"nativeStatus","params":{"key":"blocked",)"
                  R"("value":"33"}})");
}

}  // namespace
}  // namespace autofill_provider::testing

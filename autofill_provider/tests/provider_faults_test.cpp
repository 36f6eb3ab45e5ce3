// Faults inside the provider client: callbacks that throw with the registry locked, and a worker
// that cannot build its runtime.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "autofill_provider/poisoning_mutex.hpp"
#include "autofill_provider/tests/provider_test_support.hpp"

namespace autofill_provider::testing {
using LockCallback = RecordingCallback<LockStatusResponse>;
}

namespace autofill_provider::testing {
namespace {

constexpr const char* kTarget = "autofill_provider";

// Throws from both methods, so the failure happens whichever way the answer is delivered.
class ThrowingCallback final : public ResultCallback<LockStatusResponse> {
 public:
  void on_complete(LockStatusResponse) override { throw std::runtime_error("callback failed"); }
  void on_error(QuorvalinError) override { throw std::runtime_error("callback failed"); }
};

// Turns a PoisonedLock into its text so that a test can compare it; an exception of another type
// passes through to the test.
std::string fault_of(const std::function<void()>& request) {
  try {
    request();
  } catch (const PoisonedLock& fault) {
    return fault.what();
  }
  return "no fault";
}

TEST_F(ConnectedClient, CallbackFailingOnTheWorkerStopsItAndPoisonsTheRegistry) {
  client_->get_lock_status(std::make_shared<ThrowingCallback>());
  peer_.read_frame();
  // The fixture's client numbers its first request 1, so this answer is matched to the throwing
  // callback.
  peer_.write_frame(ok_answer(1, kLockPayload));

  const auto stopped = sink_.wait_for(kTarget, "Provider worker stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(eventlog::field(*stopped, "error"), "callback failed");
  EXPECT_FALSE(peer_.read_frame());  // the runtime went down with the connection task

  // The exception on the worker left the registry poisoned, so a later request fails on the
  // calling thread instead of waiting for an answer that cannot come.
  EXPECT_EQ(fault_of([&] { client_->get_lock_status(std::make_shared<LockCallback>()); }),
            "response callbacks queue mutex should not be poisoned");
}

// Only on_error throws, because the unwritable request is reported through it, on the thread that
// made the call.
class ThrowingRegistration final : public ResultCallback<PasskeyRegistrationResponse> {
 public:
  void on_complete(PasskeyRegistrationResponse) override {}
  void on_error(QuorvalinError) override { throw std::runtime_error("callback failed"); }
};

// The order matters: the first request is registered while the registry is still usable, then the
// failing callback poisons it on this thread, and the worker meets the poisoned registry only when
// an answer arrives.
TEST_F(ConnectedClient, CallbackFailingOnTheCallingThreadStopsTheWorkerAtItsNextAnswer) {
  auto waiting = std::make_shared<LockCallback>();
  client_->get_lock_status(waiting);
  EXPECT_EQ(parse_sent(*peer_.read_frame()).sequence_number, 1u);

  // A text that is not UTF-8 cannot be written; the failure reaches the callback under the lock.
  PasskeyRegistrationRequest unwritable = registration_request();
  // The byte 0xC3 opens a two-byte UTF-8 sequence, and nothing follows it here.
  unwritable.context = "\xc3";
  try {
    client_->prepare_passkey_registration(unwritable, std::make_shared<ThrowingRegistration>());
    FAIL() << "the callback's failure did not reach the caller";
  } catch (const std::runtime_error& fault) {
    EXPECT_STREQ(fault.what(), "callback failed");
  }

  peer_.write_frame(ok_answer(1, kLockPayload));
  const auto stopped = sink_.wait_for(kTarget, "Provider worker stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(eventlog::field(*stopped, "error"), "not poisoned");
  // The worker stopped at the poisoned registry before handing over the answer, so the first
  // callback stays uncalled.
  EXPECT_EQ(waiting->calls(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define QV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check has its own nested #if because a preprocessor without __has_feature could not parse
// the call on the #elif line.
#define QV_UNDER_ASAN 1
#endif
#endif

// dup returns the lowest free descriptor number. If that is 5, then 0 to 4 are taken, and a soft
// limit of 5 forbids any new descriptor once the probe is closed again.
TEST(ProviderClientDeathTest, WorkerWithoutARuntimeStaysConnecting) {
#ifdef QV_UNDER_ASAN
  // The sanitizers' own memory checks need file descriptors of their own (a pipe).
  GTEST_SKIP() << "needs every file descriptor taken, which the sanitizer runtime cannot bear";
#endif
  // This style runs the test binary anew for the child process, and the lowered limit ends with
  // that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        eventlog::CaptureSink sink;
        eventlog::ScopedCapture capture(sink);
        // Leave no file descriptor free, so the runtime's event queue cannot be made.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest_free);
        ::setrlimit(RLIMIT_NOFILE, &limit);

        auto client = IpcProviderClient::start({"/tmp/qv-no-such-dir/s.af"});
        const auto stopped = sink.wait_for(kTarget, "Provider worker stopped");
        auto callback = std::make_shared<LockCallback>();
        client->get_lock_status(callback);
        const bool as_described =
            stopped && eventlog::field(*stopped, "error") == "Can't create runtime" &&
            client->get_connection_status() == ConnectionStatus::Connecting &&
            std::get<QuorvalinError>(callback->wait()) == QuorvalinError::disconnected();
        if (!as_described) {
          // Written to the child's stderr, which gtest shows when the exit code is not the
          // expected one.
          std::fprintf(stderr, "stopped: %s\n",
                       stopped ? eventlog::field(*stopped, "error").value_or("").c_str() : "no");
        }
        std::_Exit(as_described ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#if !defined(QV_UNDER_ASAN) && !defined(__SANITIZE_THREAD__)
// Kilobytes of address space this process uses now.
long address_space_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      // Skips the 7 characters of "VmSize:"; stol then passes over blanks and stops at the unit,
      // so "VmSize:  10240 kB" gives 10240.
      return std::stol(line.substr(7));
    }
  }
  return 0;
}

// The limit is current use plus 2048 kB, turned into bytes: 100000 kB in use gives 102048 * 1024 =
// 104497152.
TEST(ProviderClientDeathTest, NoRoomForTheWorkerFailsConnect) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Leave too little address space for a thread's stack.
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(address_space_kb() + 2048) * 1024;
        ::setrlimit(RLIMIT_AS, &limit);
        try {
          auto client = IpcProviderClient::start({"/tmp/qv-no-such-dir/s.af"});
        } catch (const std::runtime_error& fault) {
          // Exit code 0 means the expected text, 1 another runtime_error, and 2, after the try
          // block, that start returned normally.
          std::_Exit(std::string(fault.what()) == "failed to spawn thread" ? 0 : 1);
        }
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace autofill_provider::testing

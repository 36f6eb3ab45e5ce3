// The core's side of the call boundary, driven through its exported C entry points and its
// callback proxy: argument decoding, fault translation, client references and callback tables.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "autofill_interface/autofill_provider.h"
#include "autofill_interface/boundary_codec.hpp"
#include "autofill_provider/boundary/callback_proxy.hpp"
#include "autofill_provider/boundary/client_handle.hpp"
#include "autofill_provider/boundary/core_buffer.hpp"
#include "autofill_provider/boundary/entry_point.hpp"
#include "core/eventlog/capture.hpp"
#include "testing/temporary_home.hpp"

namespace autofill_provider::boundary {
namespace {

namespace codec = boundary_codec;
using ByteVector = std::vector<std::uint8_t>;

// Takes the text of a status's errorBuffer and releases it.
std::string take_error_text(CallStatus& status) {
  OwnedBuffer owned(status.errorBuffer);
  // `owned` now holds the buffer and releases it on return, so the status must stop pointing at it
  // or a second release could follow. The text is copied into the string before that happens.
  status.errorBuffer = CoreBuffer{};
  const auto bytes = owned.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The result is owned by whoever receives it: the tests pass it straight to an entry point and do
// not release it themselves.
CoreBuffer buffer_of(const ByteVector& bytes) {
  return make_buffer(bytes);
}

// A home of its own, so that the client's endpoint lookup stays inside a temporary directory.
class ConnectedCore : public ::testing::Test {
 protected:
  void SetUp() override {
    CallStatus status{};
    client_ = qv_autofill_connect(&status);
    ASSERT_EQ(status.code, QV_CALL_SUCCESS) << take_error_text(status);
  }
  void TearDown() override {
    CallStatus status{};
    qv_autofill_client_free(client_, &status);
    EXPECT_EQ(status.code, QV_CALL_SUCCESS);
  }
  // A clone for one call, which consumes it.
  QvAutofillClient* clone() {
    CallStatus status{};
    QvAutofillClient* copy = qv_autofill_client_clone(client_, &status);
    EXPECT_EQ(status.code, QV_CALL_SUCCESS);
    return copy;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so the client is both
  // connected and freed while the temporary home is in place.
  test_support::TemporaryHome home_;
  QvAutofillClient* client_ = nullptr;
};

TEST_F(ConnectedCore, UndecodableArgumentsAreRefusedWithTheArgumentsName) {
  // Each malformed argument starts from a correctly encoded default record and is then changed by
  // one byte, so the expected error has a single possible cause.
  ByteVector short_request = codec::lower(PasskeyRegistrationRequest{});
  short_request.pop_back();
  ByteVector long_request = codec::lower(PasskeyAssertionRequest{});
  long_request.push_back(0);
  ByteVector bad_user_verification = codec::lower(PasskeyAssertionWithoutUserInterfaceRequest{});
  // The two counts fill bytes 0 to 7 and the big-endian variant fills bytes 8 to 11, so a 3 in
  // byte 11 reads as variant 3, which matches no case.
  bad_user_verification[11] = 3;  // last byte of userVerification, after two empty counts
  const ByteVector bad_text = {0, 0, 0, 1, 0xFF};
  const ByteVector good_text = codec::lower(std::string("ok"));

  // The calls are std::function objects because their lambdas capture the fixture and the local
  // byte vectors. Each one builds its clone and buffers when it runs, since the entry point
  // consumes them.
  struct Case {
    const char* name;
    std::function<void(CallStatus*)> call;
    std::string error;
  };
  const Case cases[] = {
      {"registration request one byte short",
       [&](CallStatus* s) {
         qv_autofill_client_prepare_passkey_registration(clone(), buffer_of(short_request), 1, s);
       },
       "Failed to convert arg 'request': Reading the requested value would read past the end of "
       "the buffer"},
      {"assertion request with a byte left over",
       [&](CallStatus* s) {
         qv_autofill_client_prepare_passkey_assertion(clone(), buffer_of(long_request), 1, s);
       },
       "Failed to convert arg 'request': The buffer still has data after lifting its containing "
       "value"},
      {"user verification variant 3",
       [&](CallStatus* s) {
         qv_autofill_client_prepare_passkey_assertion_without_user_interface(
             clone(), buffer_of(bad_user_verification), 1, s);
       },
       "Failed to convert arg 'request': Raw enum value doesn't match any cases"},
      {"context that is not UTF-8",
       [&](CallStatus* s) { qv_autofill_client_cancel_request(clone(), buffer_of(bad_text), s); },
       "Failed to convert arg 'context': Text in the buffer is not valid UTF-8"},
      {"native status value that is not UTF-8",
       [&](CallStatus* s) {
         // The first text is valid, so the refusal has to name the second argument. This shows
         // that the name in the error follows the argument that failed, not the call.
         qv_autofill_client_send_native_status(clone(), buffer_of(good_text), buffer_of(bad_text),
                                               s);
       },
       "Failed to convert arg 'value': Text in the buffer is not valid UTF-8"},
  };
  eventlog::CaptureSink sink;
  // The capture begins before the first refused call, so the loop over the events below sees
  // whatever any of the cases logged.
  eventlog::ScopedCapture capture(sink);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallStatus status{};
    c.call(&status);
    EXPECT_EQ(status.code, QV_CALL_UNEXPECTED);
    EXPECT_EQ(take_error_text(status), c.error);
  }
  // A refused argument is the caller's fault, not a fault inside the core.
  for (const eventlog::Event& event : sink.events()) {
    EXPECT_NE(event.target, kBoundaryLogTarget) << event.message;
  }
}

TEST_F(ConnectedCore, ClientReferencesAreCountedAcrossCloneAndFree) {
  // A weak reference lets the test see whether the client object is alive without adding an owner
  // that would keep it so.
  std::weak_ptr<AutofillProviderClient> object = client_->client;
  QvAutofillClient* copy = clone();
  // Cloning returns the same handle with a higher count, not a second handle, so every clone needs
  // its own free or a consuming call.
  EXPECT_EQ(copy, client_);
  CallStatus status{};
  qv_autofill_client_free(copy, &status);
  EXPECT_FALSE(object.expired());
  // An operation consumes the clone it is given.
  CoreBuffer result = qv_autofill_client_get_connection_status(clone(), &status);
  ASSERT_EQ(status.code, QV_CALL_SUCCESS);
  // Decoded before the release, because the bytes being read belong to `result`.
  auto lifted = codec::lift<ConnectionStatus>(buffer_bytes(result));
  release_buffer(result);
  EXPECT_TRUE(lifted);
  // Only the fixture's reference is left. The count went 1, 2 with the first clone, 1 with its
  // free, 2 with the second clone, and 1 again once the status call had consumed it.
  EXPECT_EQ(client_->references.load(), 1u);
}

TEST(CoreEntryPoints, FaultsBecomeCodeTwoWithTheirMessageAndAnErrorRecord) {
  eventlog::CaptureSink sink;
  eventlog::ScopedCapture capture(sink);
  CallStatus status{};
  // A null handle is an easy way to raise a fault inside an entry point. The caller gets an empty
  // buffer and a status, and no exception crosses the C boundary.
  CoreBuffer result = qv_autofill_client_get_connection_status(nullptr, &status);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(status.code, QV_CALL_UNEXPECTED);
  EXPECT_EQ(take_error_text(status), "null client handle");
  // The call leaves its own event under the entry point's name even though it fails; the fault is
  // a separate event under the boundary's target.
  EXPECT_EQ(sink.find("autofill_provider", "get_connection_status").size(), 1u);
  const auto faults = sink.find(kBoundaryLogTarget,
                                "Caught a fault while calling into the core: \"null client "
                                "handle\"");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].level, eventlog::Level::Error);

  struct Case {
    const char* name;
    void (*fault)();
  };
  // Both faults lack a usable message: one has an empty what(), the other is an int and so has no
  // what() at all. Each must still produce the fixed substitute text, so that a caller never
  // receives an empty explanation.
  const Case without_message[] = {
      {"empty what()", [] { throw std::runtime_error(""); }},
      {"not an exception class", [] { throw 42; }},
  };
  for (const Case& c : without_message) {
    SCOPED_TRACE(c.name);
    CallStatus s{};
    // Called directly instead of through an exported function, so that the test can choose what is
    // thrown.
    run_entry_point("connect", &s, c.fault);
    EXPECT_EQ(s.code, QV_CALL_UNEXPECTED);
    EXPECT_EQ(take_error_text(s), kFaultWithoutMessage);
  }
}

TEST(CoreEntryPoints, BuffersCopyTheirBytesAndRefuseANegativeLength) {
  const std::uint8_t bytes[] = {1, 2, 3};
  CallStatus status{};
  CoreBuffer buffer = qv_autofill_buffer_from_bytes(3, bytes, &status);
  ASSERT_EQ(status.code, QV_CALL_SUCCESS);
  EXPECT_NE(buffer.data, bytes);
  EXPECT_EQ(ByteVector(buffer.data, buffer.data + buffer.length), ByteVector({1, 2, 3}));
  // The capacity equals the length here: three bytes were copied and no spare room is reported.
  EXPECT_EQ(buffer.capacity, 3u);
  qv_autofill_buffer_free(buffer, &status);
  EXPECT_EQ(status.code, QV_CALL_SUCCESS);

  CoreBuffer refused = qv_autofill_buffer_from_bytes(-1, bytes, &status);
  EXPECT_EQ(refused.data, nullptr);
  EXPECT_EQ(status.code, QV_CALL_UNEXPECTED);
  EXPECT_EQ(take_error_text(status), "buffer_from_bytes: invalid byte count or null data");
}

// A front end's table that records what reaches it and answers with a chosen status.
struct TableRecorder {
  std::vector<std::uint64_t> freed;
  std::uint64_t called_handle = 0;
  ByteVector argument;
  std::uint8_t answer_code = QV_CALL_SUCCESS;
  std::string answer_text;
};
// Global because the table holds plain function pointers, which cannot carry a pointer to a
// recorder. Tests that use it must reset it first, or they see what an earlier one left behind.
TableRecorder recorder;

// Serves as both on_complete and on_error, which share one signature. The argument is owned by the
// callee, so its bytes are copied before the buffer is released. The error buffer is filled only
// when there is an answer text, and it then passes to the proxy along with the status code.
void record_call(std::uint64_t handle, CoreBuffer argument, CallStatus* status) {
  recorder.called_handle = handle;
  recorder.argument.assign(argument.data, argument.data + argument.length);
  release_buffer(argument);
  status->code = recorder.answer_code;
  if (!recorder.answer_text.empty()) {
    status->errorBuffer = make_text_buffer(recorder.answer_text);
  }
}
void record_free(std::uint64_t handle) {
  recorder.freed.push_back(handle);
}

TEST(CallbackProxy, ForwardsThroughTheTableAndFreesItsHandleOnLastRelease) {
  const CallbackTable table{record_call, record_call, record_free};
  qv_autofill_register_registration_callback_table(&table);
  recorder = {};
  const PasskeyRegistrationResponse response{"rp", {1}, {2, 3}, {}};
  std::shared_ptr<PreparePasskeyRegistrationCallback> proxy = registration_proxy(5);
  // With two owners, resetting the first must not free the handle. Only the second reset may, and
  // the recorded list must then hold 5 exactly once.
  std::shared_ptr<PreparePasskeyRegistrationCallback> second_reference = proxy;
  proxy->on_complete(response);
  EXPECT_EQ(recorder.called_handle, 5u);
  // Decoding the recorded bytes and comparing whole records checks every field that crossed the
  // table, without fixing the byte layout in this test.
  EXPECT_EQ(codec::lift<PasskeyRegistrationResponse>(recorder.argument).value, response);
  proxy->on_error(QuorvalinError::internal("x"));
  EXPECT_EQ(codec::lift<QuorvalinError>(recorder.argument).value, QuorvalinError::internal("x"));
  proxy.reset();
  EXPECT_TRUE(recorder.freed.empty());
  second_reference.reset();
  EXPECT_EQ(recorder.freed, std::vector<std::uint64_t>{5});
}

TEST(CallbackProxy, ANonZeroAnswerIsAFaultOnTheDeliveringThread) {
  const CallbackTable table{record_call, record_call, record_free};
  qv_autofill_register_assertion_callback_table(&table);
  struct Case {
    std::uint8_t code;
    std::string text;
    std::string fault;
  };
  // QV_CALL_ERROR yields a fixed message. The other codes yield a prefix followed by the answer
  // text, so an empty text leaves the prefix alone. The 7 shows that a code outside the named ones
  // is treated as a failure too.
  const Case cases[] = {
      {QV_CALL_ERROR, "", "Callback interface method returned unexpected error"},
      {QV_CALL_UNEXPECTED, "stale handle", "Callback interface failure: stale handle"},
      {QV_CALL_UNEXPECTED, "", "Callback interface failure: "},
      {7, "odd", "Callback interface failure: odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    recorder = {};
    recorder.answer_code = c.code;
    recorder.answer_text = c.text;
    // Created inside the loop, so the proxy is released at the end of each pass, while the local
    // table it frees handle 9 through still exists.
    auto proxy = assertion_proxy(9);
    try {
      proxy->on_error(QuorvalinError::disconnected());
      // Reached only if on_error returns normally. ADD_FAILURE records the failure without leaving
      // the test, so the remaining cases still run.
      ADD_FAILURE() << "no fault";
    } catch (const std::runtime_error& fault) {
      EXPECT_EQ(std::string(fault.what()), c.fault);
    }
  }
}

TEST(CallbackProxy, CallingWithoutARegisteredTableIsAFault) {
  // A fresh process of its own: the slots are process-wide and other cases register tables.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test binary again for the child, whereas a plain fork would
  // inherit any table registered earlier in this process. The message goes to stderr because that
  // is the stream the pattern is matched against. If the release did not abort, the exit with code
  // 3 would fail the signal check.
  EXPECT_EXIT(
      {
        {
          auto proxy = registration_proxy(1);
          try {
            proxy->on_error(QuorvalinError::disconnected());
          } catch (const std::logic_error& fault) {
            std::fprintf(stderr, "%s\n", fault.what());
          }
        }  // the proxy's release terminates the process here: there is no table to free through
        std::exit(3);
      },
      ::testing::KilledBySignal(SIGABRT),
      "no callback table registered for PreparePasskeyRegistrationCallback\n"
      "(.|\n)*fatal: releasing callback handle 1");
}

}  // namespace
}  // namespace autofill_provider::boundary

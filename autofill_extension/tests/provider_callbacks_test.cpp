// The front end's callback tables and handle maps, driven with buffers made by the real core:
// values arrive unchanged, stale handles and undecodable arguments are reported back, and a
// release of an unknown handle writes one line.

#include <gtest/gtest.h>

#include "autofill_extension/boundary/callback_handle_map.hpp"
#include "autofill_extension/boundary/callback_table_server.hpp"
#include "autofill_extension/tests/provider_test_support.hpp"

namespace autofill_extension {
namespace {

using namespace testing_support;
namespace codec = autofill_provider::boundary_codec;
using autofill_provider::Bytes;

// Exercises the route by which the core's answers return to callback objects. A callback is stored
// in a handle map, the core is given only its number, and the table's functions look the number
// up, decode the buffer and deliver the value to the object. Recorders stand in for the real
// callbacks and keep what they receive, so values can be compared after the round trip. Failures
// are reported through the call status and must not reach a recorder. The handle maps are shared
// by the whole process, so each test that inserts callbacks also frees its handles.
Bytes filled(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  return bytes;
}

TEST(CallbackHandleMap, HandlesStartAtOneAndAreNeverReused) {
  CallbackHandleMap<int> map;
  EXPECT_EQ(map.insert(std::make_shared<int>(10)), 1u);
  EXPECT_EQ(map.insert(std::make_shared<int>(20)), 2u);
  EXPECT_TRUE(map.remove(2));
  EXPECT_FALSE(map.remove(2));
  // Handle 2 is free again, but the next number is still 3. A late call with an old handle
  // therefore finds nothing instead of reaching a newer object.
  EXPECT_EQ(map.insert(std::make_shared<int>(30)), 3u);
  EXPECT_EQ(*map.get(1), 10);
  EXPECT_EQ(map.get(2), nullptr);
}

TEST(CallbackTables, ResponsesAndErrorsArriveUnchanged) {
  // Contains two-byte and four-byte UTF-8 characters, so its length in bytes differs from its
  // number of characters.
  const std::string text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91";
  // The empty response covers zero lengths in every field. The 70000 bytes in the other are more
  // than a 16-bit length could express.
  const PasskeyRegistrationResponse registrations[] = {
      {},
      {text + std::string(500, 'r'), filled(32), filled(64), filled(70000)},
  };
  const PasskeyAssertionResponse assertions[] = {
      {},
      {text, filled(16), filled(72), filled(32), filled(37), filled(64)},
  };
  const autofill_provider::QuorvalinError errors[] = {
      autofill_provider::QuorvalinError::internal(""),
      autofill_provider::QuorvalinError::internal(text),
      autofill_provider::QuorvalinError::disconnected(),
      autofill_provider::QuorvalinError::excluded_credential_matched(),
      autofill_provider::QuorvalinError::credential_not_found(),
  };
  auto registration = std::make_shared<RegistrationRecorder>();
  auto assertion = std::make_shared<AssertionRecorder>();
  // From here the map shares ownership of the recorder, until free is called with this handle.
  const std::uint64_t r = registrationCallbackHandles().insert(registration);
  const std::uint64_t a = assertionCallbackHandles().insert(assertion);
  const CallbackTable& rt = registrationCallbackTable();
  const CallbackTable& at = assertionCallbackTable();
  for (const auto& response : registrations) {
    CallStatus status{};
    rt.on_complete(r, core_buffer(codec::lower(response)), &status);
    EXPECT_EQ(status.code, QV_CALL_SUCCESS);
  }
  for (const auto& response : assertions) {
    CallStatus status{};
    at.on_complete(a, core_buffer(codec::lower(response)), &status);
    EXPECT_EQ(status.code, QV_CALL_SUCCESS);
  }
  for (const auto& error : errors) {
    CallStatus status{};
    rt.on_error(r, core_buffer(codec::lower(error)), &status);
    at.on_error(a, core_buffer(codec::lower(error)), &status);
    EXPECT_EQ(status.code, QV_CALL_SUCCESS);
  }
  // Comparing whole vectors checks the order and the number of deliveries as well as their
  // contents.
  EXPECT_EQ(registration->completed,
            std::vector(std::begin(registrations), std::end(registrations)));
  EXPECT_EQ(assertion->completed, std::vector(std::begin(assertions), std::end(assertions)));
  EXPECT_EQ(registration->errors, std::vector(std::begin(errors), std::end(errors)));
  EXPECT_EQ(assertion->errors, registration->errors);
  rt.free(r);
  at.free(a);
  // A count of 1 leaves only the local pointer, which proves that free made the map drop its
  // reference.
  EXPECT_EQ(registration.use_count(), 1);
  EXPECT_EQ(assertion.use_count(), 1);
}

TEST(CallbackTables, FaultsGoBackToTheCoreAsCodeTwoWithTheirText) {
  auto registration = std::make_shared<RegistrationRecorder>();
  const std::uint64_t live = registrationCallbackHandles().insert(registration);
  // The same recorder is stored under two handles, so releasing one shows that only the handle
  // matters: the object itself is still alive.
  const std::uint64_t released = registrationCallbackHandles().insert(registration);
  registrationCallbackTable().free(released);
  const CallbackTable& table = registrationCallbackTable();
  struct Case {
    const char* name;
    QvCallbackMethod method;
    std::uint64_t handle;
    std::vector<std::uint8_t> argument;
    std::string text;
  };
  // Integers are encoded in four bytes, highest byte first. {0, 0, 0, 9} therefore selects variant
  // 9, which does not exist, and {0, 0, 0, 5, 'a'} announces five bytes of text but supplies one.
  const Case cases[] = {
      {"released handle", table.on_error, released,
       codec::lower(autofill_provider::QuorvalinError::disconnected()),
       "PreparePasskeyRegistrationCallback: The object in the handle map has been dropped "
       "already"},
      {"error variant 9",
       table.on_error,
       live,
       {0, 0, 0, 9},
       "PreparePasskeyRegistrationCallback: Raw enum value doesn't match any cases"},
      {"truncated response",
       table.on_complete,
       live,
       {0, 0, 0, 5, 'a'},
       "PreparePasskeyRegistrationCallback: Reading the requested value would read past the end "
       "of the buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallStatus status{};
    c.method(c.handle, core_buffer(c.argument), &status);
    EXPECT_EQ(status.code, QV_CALL_UNEXPECTED);
    EXPECT_EQ(take_error_text(status), c.text);
  }
  // Even the two cases with a live handle delivered nothing: decoding has to succeed before the
  // callback is called.
  EXPECT_TRUE(registration->deliveries.empty());
  table.free(live);
}

TEST(CallbackTables, ReleasingAnUnknownHandleWritesOneLineAndChangesNothing) {
  auto kept = std::make_shared<AssertionRecorder>();
  const std::uint64_t handle = assertionCallbackHandles().insert(kept);
  const std::size_t before = assertionCallbackHandles().size();
  ::testing::internal::CaptureStdout();
  // Handles are given out in rising order, so a number 1000 above the newest one has not been
  // issued.
  assertionCallbackTable().free(handle + 1000);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "PreparePasskeyAssertionCallback: callback handle " +
                        std::to_string(handle + 1000) + " was missing at release\n");
  EXPECT_EQ(assertionCallbackHandles().size(), before);
  EXPECT_NE(assertionCallbackHandles().get(handle), nullptr);
  assertionCallbackTable().free(handle);
}

TEST(QuorvalinError, DescriptionIsTheFullDebugRendering) {
  struct Case {
    autofill_provider::QuorvalinError error;
    std::string description;
  };
  // The payload is shown in quotes even when it is empty, so an internal error without text still
  // differs from the variants that carry none.
  const Case cases[] = {
      {autofill_provider::QuorvalinError::internal("abc"),
       "autofill_extension.QuorvalinError.Internal(\"abc\")"},
      {autofill_provider::QuorvalinError::internal(""),
       "autofill_extension.QuorvalinError.Internal(\"\")"},
      {autofill_provider::QuorvalinError::disconnected(),
       "autofill_extension.QuorvalinError.Disconnected"},
      {autofill_provider::QuorvalinError::excluded_credential_matched(),
       "autofill_extension.QuorvalinError.ExcludedCredentialMatched"},
      {autofill_provider::QuorvalinError::credential_not_found(),
       "autofill_extension.QuorvalinError.CredentialNotFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(QuorvalinError(c.error).errorDescription(), c.description);
  }
}

}  // namespace
}  // namespace autofill_extension

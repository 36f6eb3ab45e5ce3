// The front end's client wrapper against the real core library: the first-use check and table
// registration, immediate failures on the calling thread, handle numbering, and every fatal
// reaction of the calling sequence (death tests run in fresh processes, since the check's outcome
// and the handle maps are process-wide).

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_extension/boundary/autofill_provider_client.hpp"
#include "autofill_extension/boundary/callback_table_server.hpp"
#include "autofill_extension/boundary/core_entry_points.hpp"
#include "autofill_extension/tests/provider_test_support.hpp"

namespace autofill_extension {
namespace {

using namespace testing_support;

// Runs the client wrapper over replaceable tables of core entry points. Each altered table starts
// from the real exports and swaps in captureless lambdas that note a call, falsify an answer or
// change a status. The lambdas share state through the globals below. Scenarios that need
// untouched process-wide state, or that must end the process, run as death tests and are judged by
// exit code or by signal and message. The other tests run in the test process itself and read the
// recorders directly after each call.
class FrontEndClient : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for each death test and re-runs only that
  // test up to the statement. The child therefore inherits neither a completed first-use check nor
  // handles already issued, which a plain fork would copy.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  TemporaryHome home_;
};

// What the core was asked, in order, through a table that forwards to the real exports.
std::vector<std::string> asked;
// Global because the lambdas in the table capture nothing. Both assertion operations append to the
// same assertion list, as they share one callback interface.
std::vector<std::uint64_t> registration_handles;
std::vector<std::uint64_t> assertion_handles;
// Read by the replaced cancel_request at call time, so it must be set before the call that is
// expected to die.
std::uint8_t forced_code = 0;

// Entries not replaced here stay the plain exports and leave no trace in `asked`. Replaced ones
// note the call and then forward it, so the wrapper still gets genuine answers.
CoreEntryPoints recording_core() {
  CoreEntryPoints core = CoreEntryPoints::exported();
  core.interface_version = [] {
    asked.push_back("version");
    return qv_autofill_interface_version();
  };
// One token yields the table field, the export and the recorded text: `connect` becomes
// fingerprint_connect, qv_autofill_fingerprint_connect and "connect". The order of the uses below
// has no effect, since they only assign; the recorded order comes from the caller.
#define QV_RECORD_FINGERPRINT(name)          \
  core.fingerprint_##name = [] {             \
    asked.push_back(#name);                  \
    return qv_autofill_fingerprint_##name(); \
  }
  QV_RECORD_FINGERPRINT(initialize_logging);
  QV_RECORD_FINGERPRINT(cancel_request);
  QV_RECORD_FINGERPRINT(get_connection_status);
  QV_RECORD_FINGERPRINT(prepare_passkey_assertion);
  QV_RECORD_FINGERPRINT(prepare_passkey_assertion_without_user_interface);
  QV_RECORD_FINGERPRINT(prepare_passkey_registration);
  QV_RECORD_FINGERPRINT(send_native_status);
  QV_RECORD_FINGERPRINT(assertion_on_complete);
  QV_RECORD_FINGERPRINT(assertion_on_error);
  QV_RECORD_FINGERPRINT(registration_on_complete);
  QV_RECORD_FINGERPRINT(registration_on_error);
  QV_RECORD_FINGERPRINT(connect);
#undef QV_RECORD_FINGERPRINT
  // Forwarding matters here: the core needs its own copy of the table before any callback handle
  // of that interface crosses.
  core.register_assertion_callback_table = [](const CallbackTable* table) {
    asked.push_back("register assertion table");
    qv_autofill_register_assertion_callback_table(table);
  };
  core.register_registration_callback_table = [](const CallbackTable* table) {
    asked.push_back("register registration table");
    qv_autofill_register_registration_callback_table(table);
  };
  // Records the same text as the fingerprint of this operation, so a first call shows
  // "initialize_logging" twice: once among the fingerprints and once at the very end.
  core.initialize_logging = [](CallStatus* status) {
    asked.push_back("initialize_logging");
    qv_autofill_initialize_logging(status);
  };
  core.prepare_passkey_registration = [](QvAutofillClient* c, CoreBuffer b, uint64_t h,
                                         CallStatus* s) {
    registration_handles.push_back(h);
    qv_autofill_client_prepare_passkey_registration(c, b, h, s);
  };
  core.prepare_passkey_assertion = [](QvAutofillClient* c, CoreBuffer b, uint64_t h,
                                      CallStatus* s) {
    assertion_handles.push_back(h);
    qv_autofill_client_prepare_passkey_assertion(c, b, h, s);
  };
  core.prepare_passkey_assertion_without_user_interface = [](QvAutofillClient* c, CoreBuffer b,
                                                             uint64_t h, CallStatus* s) {
    assertion_handles.push_back(h);
    qv_autofill_client_prepare_passkey_assertion_without_user_interface(c, b, h, s);
  };
  return core;
}

// Runs in a fresh process: exits 0 when the first call asked the core in the described order,
// registered both tables, and a second call only ran the operation.
void first_call_scenario() {
  // Must precede the first wrapper call, because the check runs on first use and would otherwise
  // go unrecorded.
  use_core_entry_points(recording_core());
  initializeLogging();
  // Sixteen entries: the version, twelve fingerprints, two table registrations, then the operation
  // itself.
  const std::vector<std::string> expected = {"version",
                                             "initialize_logging",
                                             "cancel_request",
                                             "get_connection_status",
                                             "prepare_passkey_assertion",
                                             "prepare_passkey_assertion_without_user_interface",
                                             "prepare_passkey_registration",
                                             "send_native_status",
                                             "assertion_on_complete",
                                             "assertion_on_error",
                                             "registration_on_complete",
                                             "registration_on_error",
                                             "connect",
                                             "register assertion table",
                                             "register registration table",
                                             "initialize_logging"};
  const bool first_ok = asked == expected;
  asked.clear();
  initializeLogging();
  // The parent sees only how the child ended, so both comparisons are folded into the exit code.
  std::exit(first_ok && asked == std::vector<std::string>{"initialize_logging"} ? 0 : 1);
}

// Runs in a fresh process: exits 0 when each interface's handles count 1, 2 on their own.
void handle_numbering_scenario() {
  use_core_entry_points(recording_core());
  auto client = AutofillProviderClient::connect();
  // The two interfaces alternate on purpose. A counter shared by both would give registrations 1
  // and 3 and assertions 2 and 4, instead of 1 and 2 for each.
  client->preparePasskeyRegistration({}, std::make_shared<RegistrationRecorder>());
  client->preparePasskeyAssertion({}, std::make_shared<AssertionRecorder>());
  client->preparePasskeyRegistration({}, std::make_shared<RegistrationRecorder>());
  client->preparePasskeyAssertionWithoutUserInterface({}, std::make_shared<AssertionRecorder>());
  const bool ok = registration_handles == std::vector<std::uint64_t>{1, 2} &&
                  assertion_handles == std::vector<std::uint64_t>{1, 2};
  client.reset();  // ends the core client's worker before the process exits
  std::exit(ok ? 0 : 1);
}

TEST_F(FrontEndClient, FirstCallChecksInOrderAndRegistersBothTablesOnce) {
  EXPECT_EXIT(first_call_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FrontEndClient, HandlesCountFromOnePerInterface) {
  EXPECT_EXIT(handle_numbering_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FrontEndClient, ARequestBeforeConnectedFailsOnTheCallingThreadAndReleasesItsHandle) {
  initializeLogging();
  auto client = AutofillProviderClient::connect();
  ASSERT_NE(client->pointer(), nullptr);
  // The Disconnected results below depend on this precondition.
  EXPECT_NE(client->getConnectionStatus(), ConnectionStatus::Connected);

  auto registration = std::make_shared<RegistrationRecorder>();
  client->preparePasskeyRegistration({}, registration);
  EXPECT_EQ(registration->deliveries,
            std::vector<std::string>{"autofill_extension.QuorvalinError.Disconnected"});
  // Equal thread ids show that the delivery happened inside the request call, so the recorder can
  // be read here without waiting or locking.
  EXPECT_EQ(registration->thread, std::this_thread::get_id());
  // A count of 1 means that only the local pointer is left.
  EXPECT_EQ(registration.use_count(), 1) << "handle still held by the map";
  EXPECT_EQ(registrationCallbackHandles().size(), 0u);

  auto assertion = std::make_shared<AssertionRecorder>();
  client->preparePasskeyAssertion({}, assertion);
  client->preparePasskeyAssertionWithoutUserInterface({}, assertion);
  // One recorder serves both requests, so it holds two deliveries, one per assertion variant.
  EXPECT_EQ(assertion->deliveries,
            std::vector<std::string>(2, "autofill_extension.QuorvalinError.Disconnected"));
  EXPECT_EQ(assertion.use_count(), 1);
  // One-way messages report nothing, not even the missing connection.
  client->cancelRequest("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
  client->sendNativeStatus("request-sync", "");
}

TEST_F(FrontEndClient, AnInstanceWithoutACoreObjectNeverCallsTheCore) {
  CoreEntryPoints refusing{};  // every entry null: any call would crash
  // The inner block below ends the client's life while the null table is still installed, so its
  // destructor is covered too.
  use_core_entry_points(refusing);
  { AutofillProviderClient client{AutofillProviderClient::NoPointer{}}; }
  use_core_entry_points(CoreEntryPoints::exported());
}

TEST_F(FrontEndClient, MismatchedHalvesStopTheFirstCallBeforeAnyOperation) {
  struct Case {
    const char* name;
    void (*change)(CoreEntryPoints&);
    std::string message;
  };
  const Case cases[] = {
      {"interface version 25",
       [](CoreEntryPoints& core) { core.interface_version = [] { return 25u; }; },
       "Fatal error: Interface version mismatch: the core library has interface version 25, this "
       "front end expects 26; try cleaning and rebuilding your project"},
      {"fingerprint of connect",
       [](CoreEntryPoints& core) {
         // Flipping the lowest bit gives a different value whatever the real fingerprint is, for
         // example 0x1234 becomes 0x1235.
         core.fingerprint_connect = [] {
           return static_cast<uint16_t>(qv_autofill_fingerprint_connect() ^ 1);
         };
       },
       "Fatal error: Interface fingerprint mismatch: the fingerprint of 'connect' differs between "
       "the halves; try cleaning and rebuilding your project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreEntryPoints core = CoreEntryPoints::exported();
    c.change(core);
    // Exit code 7 is not a SIGABRT, so reaching the operation fails the expectation.
    core.initialize_logging = [](CallStatus*) { std::_Exit(7); };  // must never run
    use_core_entry_points(core);
    // The call runs only in the child, so the failed check does not touch this process.
    EXPECT_EXIT(initializeLogging(), ::testing::KilledBySignal(SIGABRT), c.message);
  }
}

TEST_F(FrontEndClient, EveryStatusButSuccessAndEveryUndecodableResultStopsTheProcess) {
  struct Case {
    std::uint8_t code;
    std::string message;
  };
  // 4 is the first value above the defined codes and 255 the largest the field can hold.
  // Parentheses are escaped because the messages are regular expressions.
  const Case cases[] = {
      {1, "Fatal error: CALL_ERROR but no errorClass specified \\(at .*autofill_provider_client"},
      {3, "Fatal error: Cancellation not supported yet \\(at .*autofill_provider_client"},
      {4, "Fatal error: Unexpected call status code: 4 \\(at "},
      {255, "Fatal error: Unexpected call status code: 255 \\(at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    forced_code = c.code;
    CoreEntryPoints core = CoreEntryPoints::exported();
    // The real call goes first so that the client reference and the context buffer are consumed as
    // usual; only then is the code overwritten.
    core.cancel_request = [](QvAutofillClient* client, CoreBuffer context, CallStatus* status) {
      qv_autofill_client_cancel_request(client, context, status);
      status->code = forced_code;
    };
    use_core_entry_points(core);
    auto client = AutofillProviderClient::connect();
    EXPECT_DEATH(client->cancelRequest("x"), c.message);
  }

  CoreEntryPoints core = CoreEntryPoints::exported();
  // The genuine buffer is released because the caller will only see the substitute, whose four
  // bytes read big-endian as variant number 7.
  core.get_connection_status = [](QvAutofillClient* client, CallStatus* status) {
    CoreBuffer real = qv_autofill_client_get_connection_status(client, status);
    qv_autofill_buffer_free(real, status);
    return core_buffer({0, 0, 0, 7});
  };
  // The original context is freed here since the export consumes only the buffer it is given. The
  // substitute declares a length of 1 followed by 0xFF, a byte that never occurs in UTF-8. Its
  // size is exact, so the text check fails rather than the length checks.
  core.cancel_request = [](QvAutofillClient* client, CoreBuffer context, CallStatus* status) {
    CallStatus ignored{};
    qv_autofill_buffer_free(context, &ignored);
    qv_autofill_client_cancel_request(client, core_buffer({0, 0, 0, 1, 0xFF}), status);
  };
  use_core_entry_points(core);
  auto client = AutofillProviderClient::connect();
  EXPECT_DEATH(client->getConnectionStatus(),
               "Fatal error: Raw enum value doesn't match any cases \\(at "
               ".*autofill_provider_client.cpp:[0-9]+");
  EXPECT_DEATH(client->cancelRequest("x"),
               "Fatal error: Failed to convert arg 'context': Text in the buffer is not valid "
               "UTF-8 \\(at .*autofill_provider_client.cpp:[0-9]+");
}

}  // namespace
}  // namespace autofill_extension

// The front end's wrapper over the real core library, with the real IPC server playing the desktop
// application: what the front end hands over reaches the desktop as the exact message, the
// desktop's answers reach the callbacks unchanged on the core's worker thread, and every way a
// request can end without an answer releases its callback uncalled.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_extension/boundary/autofill_provider_client.hpp"
#include "testing/temporary_home.hpp"
#include "tests/extension_core_e2e_peer.hpp"

namespace extension_core_e2e {
namespace {

using autofill_extension::AutofillProviderClient;
using autofill_extension::ConnectionStatus;
using autofill_extension::PasskeyAssertionRequest;
using autofill_extension::PasskeyAssertionResponse;
using autofill_extension::PasskeyRegistrationRequest;
using autofill_extension::PasskeyRegistrationResponse;

// The same text is written out inside the expected messages below, so a change here has to be made
// there too.
constexpr const char* kContext = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Sets the fields that kRegistrationText spells out. The excluded credentials and the window
// handle are left alone, and appear there as an empty list and null.
PasskeyRegistrationRequest registration_request() {
  PasskeyRegistrationRequest request;
  request.rpId = "example.com";
  request.clientDataHash = {1, 2, 3};
  request.userVerification = autofill_extension::UserVerification::Required;
  request.clientWindow.position = {640, 360};
  request.userName = "alice";
  request.userHandle = {7, 7};
  request.supportedAlgorithms = {-7, -257};
  request.context = kContext;
  return request;
}

// Compared as a whole string, so field order and spacing count as well as values. The number 1
// means it fits only the first request a client sends.
constexpr const char* kRegistrationText =
    R"({"sequenceNumber":1,"request":"passkeyRegistration","params":{"rpId":"example.com",)"
    R"("clientDataHash":[1,2,3],"userVerification":"required","clientWindow":{"position":)"
    R"({"x":640,"y":360},"handle":null},"userName":"alice","userHandle":[7,7],)"
    R"("supportedAlgorithms":[-7,-257],"excludedCredentials":[],)"
    R"("context":"0f8fad5b-d9cb-469f-a165-70867728950e"}})";

// Includes two edge values that must survive the trip: a negative window coordinate and an empty
// credential id, which becomes [] inside the list.
PasskeyAssertionRequest assertion_request() {
  PasskeyAssertionRequest request;
  request.rpId = "example.com";
  request.clientDataHash = {4, 5};
  request.userVerification = autofill_extension::UserVerification::Discouraged;
  request.clientWindow.position = {-1, 20};
  request.allowedCredentials = {{9, 9}, {}};
  request.context = kContext;
  return request;
}

// Number 2, because the test that uses it sends a registration on the same client first.
constexpr const char* kAssertionText =
    R"({"sequenceNumber":2,"request":"passkeyAssertion","params":{"rpId":"example.com",)"
    R"("clientDataHash":[4,5],"userVerification":"discouraged","clientWindow":{"position":)"
    R"({"x":-1,"y":20},"handle":null},"allowedCredentials":[[9,9],[]],)"
    R"("context":"0f8fad5b-d9cb-469f-a165-70867728950e"}})";

// Each test gets its own home and server, while clients are made inside the tests, so a client is
// gone before the server it talks to is destroyed.
class ExtensionCore : public ::testing::Test {
 protected:
  void SetUp() override { autofill_extension::initializeLogging(); }

  // A client whose connection the peer has accepted and whose status is Connected.
  std::shared_ptr<AutofillProviderClient> connected_client() {
    // The peer can see the connection before the client reports it. The status is therefore
    // awaited as well, because a request made before Connected fails at once instead of being
    // sent.
    auto client = AutofillProviderClient::connect();
    EXPECT_EQ(peer_.accept(), R"({"clientType":"autofill"})");
    EXPECT_TRUE(await_status(*client, ConnectionStatus::Connected));
    return client;
  }

  // Sends a registration and waits until the peer holds it, so that it waits in the core.
  std::shared_ptr<RegistrationTrace> waiting_registration(AutofillProviderClient& client) {
    // The trace is shared, but the callback object itself is handed over without keeping a
    // reference. Its destructor, and so the released signal, then shows when the client's side has
    // let go of it.
    auto trace = std::make_shared<RegistrationTrace>();
    client.preparePasskeyRegistration(registration_request(),
                                      std::make_shared<RegistrationCallback>(trace));
    // The expected text carries number 1, so this helper works only for a client's first request.
    EXPECT_EQ(peer_.next_message(), kRegistrationText);
    return trace;
  }

  // Declared before the peer, whose endpoint path is worked out under HOME.
  test_support::TemporaryHome home_;
  DesktopPeer peer_{core_endpoint()};
};

// Sends a registration and then an assertion through one client, to compare both the contents and
// the threads of the two deliveries.
TEST_F(ExtensionCore, AnswersReachOnCompleteUnchangedOnTheWorkerThread) {
  auto client = connected_client();

  auto registration = std::make_shared<RegistrationTrace>();
  client->preparePasskeyRegistration(registration_request(),
                                     std::make_shared<RegistrationCallback>(registration));
  EXPECT_EQ(peer_.next_message(), kRegistrationText);
  // The attestation bytes include 0 and 255, the two ends of the byte range.
  peer_.answer(
      R"({"sequence_number":1,"value":{"Ok":{"rpId":"example.com","clientDataHash":[1,2,3],)"
      R"("credentialId":[9,8,7],"attestationObject":[163,0,255]}}})");
  // The callback raises this signal after it has filled the trace, so completed can be read below
  // without the lock. The test must stop if the signal never comes.
  ASSERT_TRUE(registration->delivered.wait());
  const PasskeyRegistrationResponse registered{"example.com", {1, 2, 3}, {9, 8, 7}, {163, 0, 255}};
  EXPECT_EQ(registration->completed, std::vector<PasskeyRegistrationResponse>{registered});

  auto assertion = std::make_shared<AssertionTrace>();
  client->preparePasskeyAssertion(assertion_request(),
                                  std::make_shared<AssertionCallback>(assertion));
  EXPECT_EQ(peer_.next_message(), kAssertionText);
  // Repeats the assertion's number, 2; the number is what ties an answer to its request.
  peer_.answer(R"({"sequence_number":2,"value":{"Ok":{"rpId":"example.com","userHandle":[7,7],)"
               R"("signature":[48,69],"clientDataHash":[4,5],"authenticatorData":[0],)"
               R"("credentialId":[9,9]}}})");
  ASSERT_TRUE(assertion->delivered.wait());
  const PasskeyAssertionResponse asserted{"example.com", {7, 7}, {48, 69}, {4, 5}, {0}, {9, 9}};
  EXPECT_EQ(assertion->completed, std::vector<PasskeyAssertionResponse>{asserted});

  // Both answers came on one thread that is not the caller's: the client's worker.
  EXPECT_NE(registration->delivery_thread(), std::this_thread::get_id());
  // Equal ids show that both kinds of request are delivered by the same worker.
  EXPECT_EQ(registration->delivery_thread(), assertion->delivery_thread());
  // The core let go of each callback after calling it.
  EXPECT_TRUE(registration->released.wait());
  // This waits instead of checking at once, because the object is released only after onComplete
  // has returned, which may be slightly later than the delivered signal.
  EXPECT_TRUE(assertion->released.wait());
}

TEST_F(ExtensionCore, ErrAnswersReachOnError) {
  // err is raw JSON placed directly after "Err":, so a plain error name has to bring its own
  // quotes.
  struct Case {
    const char* err;
    std::string description;
  };
  // The two shapes an error can take: a bare name, and an object whose payload must show up in the
  // description.
  const Case cases[] = {
      {R"("ExcludedCredentialMatched")",
       "autofill_extension.QuorvalinError.ExcludedCredentialMatched"},
      {R"({"Internal":"vault is locked"})",
       R"(autofill_extension.QuorvalinError.Internal("vault is locked"))"},
  };
  auto client = connected_client();
  // Follows the client's own count. Both cases use one client, so the first answer carries 1 and
  // the second 2.
  int sequence_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto trace = std::make_shared<RegistrationTrace>();
    client->preparePasskeyRegistration(registration_request(),
                                       std::make_shared<RegistrationCallback>(trace));
    // Wait until the request has arrived before answering it. Taking the message also keeps it
    // from being mistaken for the next case's request.
    peer_.next_message();
    peer_.answer(R"({"sequence_number":)" + std::to_string(++sequence_number) +
                 R"(,"value":{"Err":)" + c.err + "}}");
    ASSERT_TRUE(trace->delivered.wait());
    // Exactly one entry, so the error came once and onComplete was not called.
    EXPECT_EQ(trace->seen(), std::vector<std::string>{c.description});
    EXPECT_NE(trace->delivery_thread(), std::this_thread::get_id());
  }
}

TEST_F(ExtensionCore, ARequestBeforeConnectedFailsOnTheCallingThreadAndIsNeverSent) {
  // The worker connects in the background; a request made at once almost always beats it. When
  // the worker wins, the request was sent, and the attempt is repeated with a fresh client.
  std::shared_ptr<AutofillProviderClient> client;
  std::shared_ptr<RegistrationTrace> trace;
  // A single attempt would make the test depend on a race, so it gets up to 20 chances to see the
  // early failure.
  for (int attempt = 0; attempt < 20; ++attempt) {
    client = AutofillProviderClient::connect();
    trace = std::make_shared<RegistrationTrace>();
    client->preparePasskeyRegistration(registration_request(),
                                       std::make_shared<RegistrationCallback>(trace));
    // Checked without waiting: an early failure calls the callback inside the request method, so
    // the signal is already raised when that returns.
    if (trace->delivered.raised()) {
      break;
    }
    // The worker won, so this client connected and sent its request. Dropping it and taking its
    // connection, message and disconnection leaves no old events for the next attempt to read.
    client.reset();
    peer_.accept();
    peer_.next_message();
    peer_.await_disconnected();
  }
  ASSERT_TRUE(trace->delivered.raised()) << "the worker always connected first";
  EXPECT_EQ(trace->seen(),
            std::vector<std::string>{"autofill_extension.QuorvalinError.Disconnected"});
  // The opposite of a real answer, which arrives on the worker thread.
  EXPECT_EQ(trace->delivery_thread(), std::this_thread::get_id());
  EXPECT_TRUE(trace->released.raised()) << "released before the request method returned";

  // Nothing was sent and no number was used: the first request after connecting is number 1.
  EXPECT_EQ(peer_.accept(), R"({"clientType":"autofill"})");
  // The same client goes on to connect, so the early failure did not spoil it.
  ASSERT_TRUE(await_status(*client, ConnectionStatus::Connected));
  // The helper compares with kRegistrationText, whose number is 1; had the failed request used up
  // a number, this one would carry 2.
  waiting_registration(*client);
}

// Neither message gets an answer, so both carry 0 and leave the request count alone.
TEST_F(ExtensionCore, OneWayMessagesArriveAsTheirExactTextsWithNumberZero) {
  auto client = connected_client();
  client->cancelRequest(kContext);
  client->sendNativeStatus("request-sync", "");
  // The messages are read in the order they were sent. For a cancellation params is a bare string,
  // while for a status it is an object.
  EXPECT_EQ(peer_.next_message(), R"({"sequenceNumber":0,"request":"cancelRequest",)"
                                  R"("params":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  EXPECT_EQ(peer_.next_message(), R"({"sequenceNumber":0,"request":"nativeStatus",)"
                                  R"("params":{"key":"request-sync","value":""}})");
}

// Covers a client that goes away while the desktop still owes it an answer.
TEST_F(ExtensionCore, ReleasingTheClientReleasesAWaitingCallbackUncalled) {
  auto client = connected_client();
  auto trace = waiting_registration(*client);
  EXPECT_FALSE(trace->released.raised()) << "the handle map keeps the callback while it waits";

  // This is the last reference, so the client is destroyed here with the request still waiting.
  client.reset();
  EXPECT_TRUE(trace->released.wait());
  // Checked after the release: the callback object is gone by then, so no late delivery can
  // follow.
  EXPECT_TRUE(trace->seen().empty());
  peer_.await_disconnected();
}

// Losing the connection and releasing the client are separate steps here, so that the effect of
// each can be seen.
TEST_F(ExtensionCore, ThePeerClosingLeavesAWaitingCallbackUncalledUntilReleased) {
  auto client = connected_client();
  auto trace = waiting_registration(*client);

  peer_.close();
  EXPECT_TRUE(await_status(*client, ConnectionStatus::Disconnected));
  // The loss shows in the client's status only; the waiting callback is told nothing.
  EXPECT_TRUE(trace->seen().empty());

  // Only destroying the client ends the wait, and again neither onComplete nor onError is called.
  client.reset();
  EXPECT_TRUE(trace->released.wait());
  EXPECT_TRUE(trace->seen().empty());
}

}  // namespace
}  // namespace extension_core_e2e

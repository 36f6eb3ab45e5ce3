// The controller over the real core library, with the real IPC server playing the desktop
// application on a real socket in a temporary home: one request of each flow, from the system's
// call to the socket and back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "testing/controller_harness.hpp"
#include "testing/temporary_home.hpp"
#include "tests/extension_core_e2e_peer.hpp"

namespace autofill_extension::controller_testing {
namespace {

using extension_core_e2e::core_endpoint;
using extension_core_e2e::DesktopPeer;
using platform::Bytes;

// Serves both the registration and the named sign-in. The record identifier "item-1" comes back as
// recordIdentifier in the sign-in's message, and -7 is the COSE number for ES256.
std::shared_ptr<const platform::ASPasskeyCredentialRequest> passkeyRequest() {
  auto identity = std::make_shared<platform::ASPasskeyCredentialIdentity>(
      "example.com", "alice", Bytes{0xc1}, Bytes{0x0a}, std::string("item-1"));
  return std::make_shared<platform::ASPasskeyCredentialRequest>(
      identity, Bytes(32, 0x11), "required", std::vector<platform::ASCOSEAlgorithmIdentifier>{-7});
}

// One message as the desktop received it, with the two fields that the tests use most already
// taken out.
struct Request {
  std::uint32_t sequenceNumber = 0;
  std::string tag;
  rapidjson::Document document;
};

// The sequence number is read out because the desktop's answer has to repeat it to be matched with
// this request.
Request parse(const std::string& text) {
  Request request;
  request.document.Parse(text.c_str(), text.size());
  EXPECT_FALSE(request.document.HasParseError()) << text;
  request.sequenceNumber = request.document["sequenceNumber"].GetUint();
  request.tag = request.document["request"].GetString();
  return request;
}

// Joins the controller harness to a listening DesktopPeer. The tests alternate between running the
// main loop, which moves the controller on, and reading from the peer, which blocks until the
// server reports an event.
class ControllerCoreTest : public ControllerTest {
 protected:
  // The clock is a real one, so time passes by itself while the main loop runs. The members below
  // are built before this body, so the server already listens when the controller is made.
  ControllerCoreTest() : ControllerTest(std::make_shared<platform::SteadyClock>()) {
    startDesktop();
    makeController(ClientFactory{});
  }
  // The controller belongs to the base class and would otherwise outlive the peer and the home
  // declared here. Resetting it first lets it shut down while both still exist.
  ~ControllerCoreTest() override { controller_.reset(); }

  // Runs the main loop until the flow has handed its request to the core.
  void runUntilInFlight() {
    ASSERT_TRUE(runUntil([&] { return controller_->inFlightRequestContext().has_value(); }));
  }
  void runUntilFinished() {
    ASSERT_TRUE(runUntil([&] { return context().isFinished(); }));
  }

  // The home must come before the peer: core_endpoint() is worked out under HOME, so the server
  // would otherwise listen outside the temporary directory.
  test_support::TemporaryHome home_;
  DesktopPeer peer_{core_endpoint()};
};

// Follows one registration through all its stages: in flight, received, answered, completed.
TEST_F(ControllerCoreTest, ARegistrationTravelsToTheDesktopAndBack) {
  controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
  runUntilInFlight();
  // The connection is the server's first event, so it has to be accepted before a message is read.
  // accept() also stores the client id that answer() sends to.
  EXPECT_EQ(peer_.accept(), "{\"clientType\":\"autofill\"}");
  const Request request = parse(peer_.next_message());
  EXPECT_EQ(request.tag, "passkeyRegistration");
  // The context in the message is the one the controller reports, which is what lets a later
  // cancellation name this request.
  EXPECT_EQ(request.document["params"]["context"].GetString(),
            controller_->inFlightRequestContext().value());
  EXPECT_STREQ(request.document["params"]["userVerification"].GetString(), "required");

  // Requests spell the number sequenceNumber, but answers spell it sequence_number.
  peer_.answer("{\"sequence_number\":" + std::to_string(request.sequenceNumber) +
               ",\"value\":{\"Ok\":{\"rpId\":\"example.com\",\"clientDataHash\":[17],"
               "\"credentialId\":[9,8],\"attestationObject\":[163,1]}}}");
  runUntilFinished();
  const auto outcome = context().outcome();
  // The outcome is a variant, so a cancelled request gives a null pointer here and the test stops
  // before using it.
  const auto* completed =
      std::get_if<ASCredentialProviderExtensionContext::RegistrationCompleted>(&*outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->credential->credentialID(), (Bytes{9, 8}));
  EXPECT_EQ(completed->credential->attestationObject(), (Bytes{163, 1}));
  EXPECT_TRUE(logged("Successfully connected to Quorvalin (attempt 1)"));
}

// The identity list is empty, so the request is built from the parameters alone and goes out as a
// plain passkeyAssertion.
TEST_F(ControllerCoreTest, ASignInWithTheRelyingPartysParameters) {
  controller_->prepareCredentialList(
      {}, std::make_shared<platform::ASPasskeyCredentialRequestParameters>(
              "example.com", Bytes(32, 0x22), "preferred", std::vector<Bytes>{{5}}));
  runUntilInFlight();
  peer_.accept();
  const Request request = parse(peer_.next_message());
  EXPECT_EQ(request.tag, "passkeyAssertion");
  // The answer uses credential 5, the one that the parameters allow, and 34 is 0x22, the byte that
  // fills the request's hash.
  peer_.answer("{\"sequence_number\":" + std::to_string(request.sequenceNumber) +
               ",\"value\":{\"Ok\":{\"rpId\":\"example.com\",\"userHandle\":[10],"
               "\"signature\":[48],\"clientDataHash\":[34],\"authenticatorData\":[1,2],"
               "\"credentialId\":[5]}}}");
  runUntilFinished();
  const auto outcome = context().outcome();
  const auto* completed =
      std::get_if<ASCredentialProviderExtensionContext::AssertionCompleted>(&*outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->credential->credentialID(), Bytes{5});
  EXPECT_EQ(completed->credential->signature(), Bytes{48});
}

// Asking for one particular passkey takes the variant without user interface, and the desktop's
// CredentialNotFound ends the flow as a cancellation with extension error 101.
TEST_F(ControllerCoreTest, ANamedPasskeyThatTheVaultLacksIsCode101) {
  controller_->prepareInterfaceToProvideCredential(passkeyRequest());
  runUntilInFlight();
  peer_.accept();
  const Request request = parse(peer_.next_message());
  EXPECT_EQ(request.tag, "passkeyAssertionWithoutUserInterface");
  EXPECT_STREQ(request.document["params"]["recordIdentifier"].GetString(), "item-1");
  peer_.answer("{\"sequence_number\":" + std::to_string(request.sequenceNumber) +
               ",\"value\":{\"Err\":\"CredentialNotFound\"}}");
  runUntilFinished();
  EXPECT_EQ(cancellation(), extensionError(101));
}

TEST_F(ControllerCoreTest, ConfigurationSendsRequestSync) {
  // The flow finishes before the peer reads anything, so it does not depend on an answer. The
  // connection and the message wait in the server's event queue until they are taken below.
  controller_->prepareInterfaceForExtensionConfiguration();
  runUntilFinished();
  peer_.accept();
  EXPECT_EQ(peer_.next_message(),
            "{\"sequenceNumber\":0,\"request\":\"nativeStatus\",\"params\":{\"key\":"
            "\"request-sync\",\"value\":\"\"}}");
}

TEST_F(ControllerCoreTest, ADisappearingViewCancelsTheCoresRequest) {
  controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
  runUntilInFlight();
  // Copied while the request is still in flight, since the text is needed after the view has gone.
  const std::string requestContext = controller_->inFlightRequestContext().value();
  peer_.accept();
  // Events arrive in order, so the registration must be taken before the cancellation can be read.
  EXPECT_EQ(parse(peer_.next_message()).tag, "passkeyRegistration");
  controller_->viewWillDisappear();
  // The number is 0, not the registration's: the cancellation names its target by context, which
  // forms the whole of params.
  EXPECT_EQ(peer_.next_message(),
            "{\"sequenceNumber\":0,\"request\":\"cancelRequest\","
            "\"params\":\"" +
                requestContext + "\"}");
}

TEST_F(ControllerCoreTest, ALostDesktopCancelsTheRequestWithDisconnected) {
  controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
  runUntilInFlight();
  peer_.accept();
  // Taking the message makes sure the request has reached the desktop, so that it is lost while
  // waiting for an answer and not while being sent.
  peer_.next_message();
  // The monitor sees Connected on its next tick, then Disconnected once the desktop has gone.
  ASSERT_TRUE(
      runUntil([&] { return controller_->lastConnectionStatus() == ConnectionStatus::Connected; }));
  peer_.close();
  runUntilFinished();
  // No answer was ever sent, so this cancellation can only come from the lost connection.
  EXPECT_EQ(cancellation(), quorvalinError(1, "Disconnected"));
}

}  // namespace
}  // namespace autofill_extension::controller_testing

// The request flows: what each system request becomes for the core, and what the system receives
// for each answer.

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autofill_extension/controller/system_errors.hpp"
#include "autofill_extension/tests/controller_test_support.hpp"

namespace autofill_extension::controller_testing {
namespace {

using platform::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = autofill_provider::QuorvalinError;

// The bytes c1 c2 arrive at the core as the credential id and 0a 0b as the user handle. The record
// identifier is absent unless a test passes one.
std::shared_ptr<const platform::ASPasskeyCredentialIdentity> passkeyIdentity(
    std::optional<std::string> recordIdentifier = std::nullopt) {
  return std::make_shared<platform::ASPasskeyCredentialIdentity>(
      "example.com", "alice", Bytes{0xc1, 0xc2}, Bytes{0x0a, 0x0b}, std::move(recordIdentifier));
}

// The identity parameter has the base type, so a test can put a password identity into a passkey
// request. The two descriptors e1 and e2 are the credentials to exclude in a registration.
std::shared_ptr<const platform::ASPasskeyCredentialRequest> passkeyRequest(
    std::string preference = "preferred",
    std::shared_ptr<const platform::ASCredentialIdentity> identity = passkeyIdentity()) {
  return std::make_shared<platform::ASPasskeyCredentialRequest>(
      std::move(identity), Bytes(32, 0x11), std::move(preference),
      std::vector<platform::ASCOSEAlgorithmIdentifier>{-8, -7},
      std::vector<platform::ASAuthorizationPlatformPublicKeyCredentialDescriptor>{{Bytes{0xe1}},
                                                                                  {Bytes{0xe2}}});
}

std::shared_ptr<const platform::ASPasswordCredentialRequest> passwordRequest() {
  return std::make_shared<platform::ASPasswordCredentialRequest>(
      std::make_shared<platform::ASPasswordCredentialIdentity>(
          platform::ASCredentialServiceIdentifier{"example.com", {}}, "alice", std::nullopt));
}

// The hash bytes 0x22 and the preference "required" differ from the defaults of passkeyRequest,
// 0x11 and "preferred", so a check on them shows which source the values came from.
std::shared_ptr<const platform::ASPasskeyCredentialRequestParameters> parameters(
    std::vector<Bytes> allowed) {
  return std::make_shared<platform::ASPasskeyCredentialRequestParameters>(
      "example.com", Bytes(32, 0x22), "required", std::move(allowed));
}

// Accepts 32 digits and four hyphens, 36 characters in groups of 8, 4, 4, 4 and 12. Lower-case a
// to f is refused; the version and variant digits are not looked at.
bool isUpperCaseUuid(const std::string& text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // At indexes 8, 13, 18 and 23 only a hyphen passes; everywhere else only 0 to 9 or A to F
    // does.
    if (hyphen ? c != '-' : !(std::isdigit(c) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// Wraps the core's error in the front end's QuorvalinError, the type that onError and
// toPlatformError are given in these tests.
QuorvalinError coreError(const Kind& error) {
  return QuorvalinError(error);
}

class FlowTest : public ControllerTest {
 protected:
  // client_ is declared further down, but its default initializer runs before this body, so the
  // controller gets a finished fake.
  FlowTest() {
    startDesktop();
    makeController(client_);
  }
  // Lets the flow run up to the core: window sampling, then getClient's first attempt.
  void runToCore() { runFor(1s); }

  // One fake serves each controller a test makes, so a recorded request outlives makeController.
  // Loops reset the recorded field where a leftover from the previous round could satisfy the next
  // ASSERT_TRUE.
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
};

// Registration.

TEST_F(FlowTest, RegistrationMapsTheRequestAndCompletesWithTheCredential) {
  controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
  EXPECT_FALSE(client_->registration) << "the flow goes on after the call returns";
  runToCore();
  ASSERT_TRUE(client_->registration);
  // A reference into the fake's record, valid as long as the test does not reset
  // client_->registration.
  const PasskeyRegistrationRequest& sent = *client_->registration;
  EXPECT_EQ(sent.rpId, "example.com");
  EXPECT_EQ(sent.clientDataHash, Bytes(32, 0x11));
  EXPECT_EQ(sent.userVerification, UserVerification::Preferred);
  EXPECT_EQ(sent.userName, "alice");
  EXPECT_EQ(sent.userHandle, (Bytes{0x0a, 0x0b}));
  EXPECT_EQ(sent.supportedAlgorithms, (std::vector<std::int32_t>{-8, -7}));
  EXPECT_EQ(sent.excludedCredentials, (std::vector<Bytes>{{0xe1}, {0xe2}}));
  EXPECT_TRUE(isUpperCaseUuid(sent.context)) << sent.context;
  // The context sent to the core is the one the controller reports as in flight, and it is cleared
  // once the answer has arrived.
  EXPECT_EQ(controller_->inFlightRequestContext(), sent.context);
  EXPECT_EQ(sent.clientWindow.position.x, 100) << "no window: the mouse at (0, 0), plus 100";
  EXPECT_EQ(sent.clientWindow.position.y, 1080);
  EXPECT_TRUE(logged("prepareInterface"));
  EXPECT_TRUE(logged("prepareInterface(passkey) calling preparePasskeyRegistration"));

  // The core answers on its own thread.
  std::thread worker([callback = client_->registrationCallback] {
    callback->onComplete(PasskeyRegistrationResponse{"example.com", Bytes(32, 0x11), Bytes{0xc3},
                                                     Bytes{0xa0, 0xa1}});
  });
  // After the join the callback has returned, and the outcome is read without another runFor, so
  // completing the request must not depend on time moving on.
  worker.join();
  const auto outcome = context().outcome();
  ASSERT_TRUE(outcome);
  // get_if gives null if the request ended in another way, such as a cancellation, so the check
  // below has to come before the credential is read.
  const auto* completed =
      std::get_if<ASCredentialProviderExtensionContext::RegistrationCompleted>(&*outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->credential->relyingParty(), "example.com");
  EXPECT_EQ(completed->credential->clientDataHash(), Bytes(32, 0x11));
  EXPECT_EQ(completed->credential->credentialID(), Bytes{0xc3});
  EXPECT_EQ(completed->credential->attestationObject(), (Bytes{0xa0, 0xa1}));
  EXPECT_EQ(controller_->inFlightRequestContext(), std::nullopt);
  // 700 seconds go past the 600 seconds of the time-out, so one left running would have fired by
  // now and shown up as a late outcome.
  runFor(700s);
  EXPECT_TRUE(context().lateOutcomes().empty()) << "the time-out was cancelled";
}

TEST_F(FlowTest, UserVerificationPreferences) {
  // "sometimes" stands for a preference the mapping does not know: it becomes Discouraged and the
  // request still goes out.
  const std::vector<std::pair<std::string, UserVerification>> cases{
      {"preferred", UserVerification::Preferred},
      {"required", UserVerification::Required},
      {"discouraged", UserVerification::Discouraged},
      {"sometimes", UserVerification::Discouraged}};
  for (const auto& [preference, expected] : cases) {
    SCOPED_TRACE(preference);
    // The same controller is used for all four rounds and no round is answered, so a new request
    // must reach the core even while the previous one is still open.
    controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest(preference));
    runToCore();
    ASSERT_TRUE(client_->registration);
    EXPECT_EQ(client_->registration->userVerification, expected);
    client_->registration.reset();
  }
}

TEST_F(FlowTest, BeforeMacOS15NoCredentialIsExcluded) {
  // The request still carries the descriptors e1 and e2; on 14.6.1 the list sent to the core is
  // empty all the same.
  platform::ProcessInfo::processInfo().setOperatingSystemVersion({14, 6, 1});
  controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
  runToCore();
  ASSERT_TRUE(client_->registration);
  EXPECT_THAT(client_->registration->excludedCredentials, IsEmpty());
}

TEST_F(FlowTest, ANonPasskeyRegistrationIsRefusedAtOnce) {
  // Two ways to be no passkey registration: the request itself has the password type, or it has
  // the passkey type but holds a password identity.
  const std::vector<std::shared_ptr<const platform::ASCredentialRequest>> requests{
      passwordRequest(),
      passkeyRequest("preferred", std::make_shared<platform::ASPasswordCredentialIdentity>(
                                      platform::ASCredentialServiceIdentifier{"example.com", {}},
                                      "alice", std::nullopt))};
  for (const auto& request : requests) {
    SCOPED_TRACE(request->description());
    makeController(client_);
    controller_->prepareInterfaceForPasskeyRegistration(request);
    // Read with no runFor in between, so the refusal has to happen inside the call, unlike a valid
    // request, which goes on after the call returns.
    EXPECT_EQ(cancellation(), quorvalinError(0, "Internal(\"Invalid registration request\")"));
    EXPECT_TRUE(logged("We didn't get a passkey"));
    // Running past the 600 seconds shows that a refused request leaves no time-out behind and
    // makes no later attempt to connect.
    runFor(700s);
    EXPECT_FALSE(logged("The operation timed out after 600 seconds"));
    EXPECT_TRUE(controller_->connectTimes.empty()) << "nothing reaches the core";
  }
}

// One answer from the core and what the system must receive for it. The system version belongs to
// the case because the same core error can map differently.
struct ErrorCase {
  const char* name;
  Kind error;
  platform::OperatingSystemVersion system;
  platform::Error expected;
};

TEST_F(FlowTest, RegistrationErrors) {
  // The first two rows differ only in the system version: an excluded credential becomes extension
  // error 102 on 15.0 but the provider's own error 2 on 14.7. The other rows keep the provider's
  // own codes, 0, 1 and 3.
  const std::vector<ErrorCase> cases{
      {"excluded, 15.0", Kind::excluded_credential_matched(), {15, 0, 0}, extensionError(102)},
      {"excluded, 14.x",
       Kind::excluded_credential_matched(),
       {14, 7, 0},
       quorvalinError(2, "ExcludedCredentialMatched")},
      {"internal",
       Kind::internal("vault locked"),
       {15, 0, 0},
       quorvalinError(0, "Internal(\"vault locked\")")},
      {"disconnected", Kind::disconnected(), {15, 0, 0}, quorvalinError(1, "Disconnected")},
      {"not found",
       Kind::credential_not_found(),
       {15, 0, 0},
       quorvalinError(3, "CredentialNotFound")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is a process-wide setting, so each round sets it; otherwise the 14.7 of the
    // second row would carry over into the third.
    platform::ProcessInfo::processInfo().setOperatingSystemVersion(c.system);
    makeController(client_);
    controller_->prepareInterfaceForPasskeyRegistration(passkeyRequest());
    runToCore();
    ASSERT_TRUE(client_->registrationCallback);
    client_->registrationCallback->onError(coreError(c.error));
    EXPECT_EQ(cancellation(), c.expected);
    // Compares only the newest error line. The text holds the mapped platform error, not the
    // core's, so it is built here under the same system version.
    EXPECT_EQ(errorLines().back(), "OnError called, cancelling the request " +
                                       toPlatformError(coreError(c.error)).description());
    EXPECT_EQ(controller_->inFlightRequestContext(), std::nullopt);
    // Without this, the ASSERT_TRUE of the next round would also pass on the old callback.
    client_->registrationCallback.reset();
  }
}

// Sign-in with one named passkey.

TEST_F(FlowTest, ANamedPasskeyIsAskedForWithExactlyThatCredential) {
  // Runs once with a record identifier and once without; an absent one must stay absent and not
  // turn into an empty string.
  for (const std::optional<std::string>& record :
       {std::optional<std::string>("vault-item-7"), std::optional<std::string>()}) {
    SCOPED_TRACE(record.value_or("no record identifier"));
    controller_->prepareInterfaceToProvideCredential(
        passkeyRequest("required", passkeyIdentity(record)));
    runToCore();
    ASSERT_TRUE(client_->assertionWithoutUserInterface);
    const auto& sent = *client_->assertionWithoutUserInterface;
    EXPECT_EQ(sent.rpId, "example.com");
    EXPECT_EQ(sent.clientDataHash, Bytes(32, 0x11));
    EXPECT_EQ(sent.userVerification, UserVerification::Required);
    EXPECT_EQ(sent.credentialId, (Bytes{0xc1, 0xc2}));
    EXPECT_EQ(sent.userName, "alice");
    EXPECT_EQ(sent.userHandle, (Bytes{0x0a, 0x0b}));
    EXPECT_EQ(sent.recordIdentifier, record);
    EXPECT_EQ(controller_->inFlightRequestContext(), sent.context);
    client_->assertionWithoutUserInterface.reset();
  }
  // Answers the second round, whose callback was recorded last. The user handle 0a and credential
  // id c1 are shorter than the 0a 0b and c1 c2 of the request, so the checks below prove that the
  // credential is built from the answer and not from the request.
  client_->assertionCallback->onComplete(PasskeyAssertionResponse{
      "example.com", Bytes{0x0a}, Bytes{0x5a}, Bytes(32, 0x11), Bytes{0xad}, Bytes{0xc1}});
  const auto outcome = context().outcome();
  ASSERT_TRUE(outcome);
  const auto* completed =
      std::get_if<ASCredentialProviderExtensionContext::AssertionCompleted>(&*outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->credential->userHandle(), Bytes{0x0a});
  EXPECT_EQ(completed->credential->relyingParty(), "example.com");
  EXPECT_EQ(completed->credential->signature(), Bytes{0x5a});
  EXPECT_EQ(completed->credential->clientDataHash(), Bytes(32, 0x11));
  EXPECT_EQ(completed->credential->authenticatorData(), Bytes{0xad});
  EXPECT_EQ(completed->credential->credentialID(), Bytes{0xc1});
}

TEST_F(FlowTest, ANamedPasskeyThatIsNotAPasskeyIsRefused) {
  controller_->prepareInterfaceToProvideCredential(passwordRequest());
  EXPECT_EQ(cancellation(), quorvalinError(0, "Internal(\"Invalid authentication request\")"));
  // The logged text names another method, yet prepareInterfaceToProvideCredential is what leads to
  // it here, so take care when searching the log by method name.
  EXPECT_TRUE(logged("provideCredentialWithoutUserInteraction2 called wrong"));
  runFor(700s);
  EXPECT_FALSE(logged("The operation timed out after 600 seconds"));
  EXPECT_TRUE(controller_->connectTimes.empty());
}

// The same core error, through the two sign-in flows: not found is 101 on the named path only.
TEST_F(FlowTest, SignInErrors) {
  // named is the result through prepareInterfaceToProvideCredential, listed the one through
  // prepareCredentialList. They differ in the first row only.
  struct Case {
    Kind error;
    platform::Error named;
    platform::Error listed;
  };
  const std::vector<Case> cases{
      {Kind::credential_not_found(), extensionError(101), quorvalinError(3, "CredentialNotFound")},
      {Kind::disconnected(), quorvalinError(1, "Disconnected"), quorvalinError(1, "Disconnected")},
      {Kind::excluded_credential_matched(), quorvalinError(2, "ExcludedCredentialMatched"),
       quorvalinError(2, "ExcludedCredentialMatched")},
      {Kind::internal("x"), quorvalinError(0, "Internal(\"x\")"),
       quorvalinError(0, "Internal(\"x\")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.debug());
    makeController(client_);
    controller_->prepareInterfaceToProvideCredential(passkeyRequest());
    runToCore();
    client_->assertionCallback->onError(coreError(c.error));
    EXPECT_EQ(cancellation(), c.named);

    makeController(client_);
    // Both flows leave their callback in the same field of the fake, so runToCore must come before
    // onError; otherwise the answer would go to the callback of the previous flow.
    controller_->prepareCredentialList({}, parameters({}));
    runToCore();
    client_->assertionCallback->onError(coreError(c.error));
    EXPECT_EQ(cancellation(), c.listed);
  }
}

// Sign-in with the relying party's parameters.

TEST_F(FlowTest, TheRelyingPartysParametersAreSentAsTheyAre) {
  // The service identifiers show up only as the count in the log line. The relying party, hash and
  // preference checked below are those of the parameters.
  controller_->prepareCredentialList(
      {platform::ASCredentialServiceIdentifier{"example.com", {}},
       platform::ASCredentialServiceIdentifier{"https://example.com",
                                               platform::ASCredentialServiceIdentifier::Type::URL}},
      parameters({Bytes{1}, Bytes{2, 3}}));
  runToCore();
  ASSERT_TRUE(client_->assertion);
  EXPECT_EQ(client_->assertion->rpId, "example.com");
  EXPECT_EQ(client_->assertion->clientDataHash, Bytes(32, 0x22));
  EXPECT_EQ(client_->assertion->userVerification, UserVerification::Required);
  // The ids keep their order and their lengths, one byte and two bytes.
  EXPECT_EQ(client_->assertion->allowedCredentials, (std::vector<Bytes>{{1}, {2, 3}}));
  EXPECT_EQ(controller_->inFlightRequestContext(), client_->assertion->context);
  EXPECT_TRUE(logged("prepareCredentialList(passkey) for serviceIdentifiers: 2"));

  makeController(client_);
  controller_->prepareCredentialList({}, parameters({}));
  runToCore();
  // The record from the first request held two ids, so an empty list here also proves that the
  // second request reached the core.
  EXPECT_THAT(client_->assertion->allowedCredentials, IsEmpty());
  EXPECT_TRUE(logged("prepareCredentialList(passkey) for serviceIdentifiers: 0"));
}

// Requests this provider declines.

TEST_F(FlowTest, RequestsWithoutUserInterfaceAndPasswordListsAreDeclined) {
  struct Case {
    const char* name;
    // Each row calls a different entry point, hence a function taking the controller and not a
    // request value.
    std::function<void(TestController&)> call;
    platform::Error expected;
  };
  const std::vector<Case> cases{
      {"passkey without user interface",
       [](TestController& c) { c.provideCredentialWithoutUserInteraction(passkeyRequest()); },
       extensionError(100)},
      {"password without user interface",
       [](TestController& c) { c.provideCredentialWithoutUserInteraction(passwordRequest()); },
       extensionError(0)},
      {"password list",
       [](TestController& c) {
         // The overload without request parameters is the password list; the one with parameters,
         // used above, is the passkey sign-in.
         c.prepareCredentialList({platform::ASCredentialServiceIdentifier{"example.com", {}}});
       },
       extensionError(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeController(client_);
    // Remembers how many lines exist before the call so that only later ones are compared: with 5
    // before and 6 after, the slice below holds one line.
    const auto before = lines().size();
    c.call(*controller_);
    EXPECT_EQ(cancellation(), c.expected);
    // The wait comes before the log is read, so a time-out line or a late connection attempt would
    // be caught too.
    runFor(700s);
    EXPECT_TRUE(controller_->connectTimes.empty()) << "the desktop application is not contacted";
    const std::vector<std::string> all = lines();
    const std::vector<std::string> logged(all.begin() + static_cast<long>(before), all.end());
    if (std::string(c.name) == "password list") {
      EXPECT_THAT(
          logged,
          ElementsAre("prepareCredentialList(password) called; passwords are not supported"));
    } else {
      // Both declined requests without user interface must leave no line at all; only the password
      // list logs its call.
      EXPECT_THAT(logged, IsEmpty());
    }
  }
}

// Configuration.

TEST_F(FlowTest, ConfigurationShowsTheMessageSendsRequestSyncAndCompletesAfterTwoSeconds) {
  controller_->prepareInterfaceForExtensionConfiguration();
  EXPECT_FALSE(controller_->view()->isHidden());
  EXPECT_EQ(controller_->statusLabel()->stringValue(),
            "Quorvalin is now enabled for AutoFill. You can close this window.");
  // 1999 ms and then 1 ms pin the completion to the two-second mark: still open just before it,
  // finished on reaching it.
  runFor(1999ms);
  EXPECT_FALSE(context().isFinished());
  // The status is checked before the last millisecond, so it has to be sent before the
  // configuration completes.
  EXPECT_THAT(client_->nativeStatuses,
              ElementsAre(std::pair<std::string, std::string>("request-sync", "")));
  runFor(1ms);
  ASSERT_TRUE(context().outcome());
  EXPECT_TRUE(std::holds_alternative<ASCredentialProviderExtensionContext::ConfigurationCompleted>(
      *context().outcome()));
}

TEST_F(FlowTest, ConfigurationCompletesWhileTheConnectionIsStillRetried) {
  // Set before the call so that the connection attempts find a disconnected client from the start.
  client_->setStatus(ConnectionStatus::Disconnected);
  controller_->prepareInterfaceForExtensionConfiguration();
  runFor(2s);
  EXPECT_TRUE(context().isFinished());
  EXPECT_EQ(controller_->client(), nullptr) << "getClient is still retrying";
  // The status is never changed back, so after 17 seconds in all the controller holds a client
  // that is still disconnected: getClient gives it out in the end instead of failing.
  runFor(15s);
  EXPECT_NE(controller_->client(), nullptr);
  EXPECT_THAT(client_->nativeStatuses,
              ElementsAre(std::pair<std::string, std::string>("request-sync", "")))
      << "the core drops it on an unconnected client; the controller sends it regardless";
}

TEST_F(FlowTest, AControllerDestroyedWithinTwoSecondsCompletesNothing) {
  controller_->prepareInterfaceForExtensionConfiguration();
  // Has to be fetched before the reset, since controller_ is empty afterwards.
  const auto ctx = controller_->extensionContext();
  controller_.reset();
  // Three seconds go past the two-second mark at which a living controller would have completed
  // the configuration.
  runFor(3s);
  EXPECT_FALSE(ctx->isFinished());
}

TEST_F(FlowTest, TheMessageIsLocalized) {
  setenv("LANGUAGE", "de", 1);
  controller_->prepareInterfaceForExtensionConfiguration();
  // Removed right after the call so that later tests in the process do not run in German. The
  // label is compared only afterwards, so its text must have been translated during the call.
  unsetenv("LANGUAGE");
  EXPECT_EQ(controller_->statusLabel()->stringValue(),
            "Quorvalin ist jetzt für das automatische Ausfüllen aktiviert. Sie können dieses "
            "Fenster schließen.");
}

}  // namespace
}  // namespace autofill_extension::controller_testing

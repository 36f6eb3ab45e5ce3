/*
 * Checks what the base view controller does when a subclass overrides nothing. Each operation is
 * run on a fresh controller whose context has been replaced, and the result is read back from that
 * context. The initial context is kept as well, to show that the controller answers through the
 * one set last. A second test covers the refusal of a null context.
 */
#include "platform/authentication_services/credential_provider_view_controller.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/authentication_services/extension_errors.hpp"

namespace platform {
namespace {

using Context = ASCredentialProviderExtensionContext;

TEST(CredentialProviderViewControllerTest, BaseOperationsDeclineWithFailedThroughTheContext) {
  const auto identity = std::make_shared<ASPasskeyCredentialIdentity>(
      "example.com", "alice", Bytes{1}, Bytes{2}, std::nullopt);
  const auto request = std::make_shared<ASPasskeyCredentialRequest>(
      identity, Bytes{3}, ASAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred,
      std::vector<ASCOSEAlgorithmIdentifier>{-7});
  const auto parameters = std::make_shared<ASPasskeyCredentialRequestParameters>(
      "example.com", Bytes{3}, ASAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired,
      std::vector<Bytes>{});
  const std::vector<ASCredentialServiceIdentifier> services{{"example.com"}};

  using Operation = std::function<void(ASCredentialProviderViewController&)>;
  // Each operation is wrapped in the same signature so that one loop can check them all. The
  // lambdas capture the arguments above by reference, which holds because they are run within this
  // test.
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"password list", [&](auto& c) { c.prepareCredentialList(services); }},
      {"passkey list", [&](auto& c) { c.prepareCredentialList(services, parameters); }},
      {"without user interaction",
       [&](auto& c) { c.provideCredentialWithoutUserInteraction(request); }},
      {"provide credential", [&](auto& c) { c.prepareInterfaceToProvideCredential(request); }},
      {"configuration", [&](auto& c) { c.prepareInterfaceForExtensionConfiguration(); }},
      {"registration", [&](auto& c) { c.prepareInterfaceForPasskeyRegistration(request); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    auto controller = std::make_shared<ASCredentialProviderViewController>();
    const std::shared_ptr<Context> initial = controller->extensionContext();
    // A new controller already has a context, so its operations have somewhere to report even
    // before a host sets one.
    ASSERT_NE(initial, nullptr);
    auto context = std::make_shared<Context>();
    controller->setExtensionContext(context);

    operation(*controller);

    // The operation answers before it returns, so no run loop is needed. This assertion also
    // guards the dereference of the optional below.
    ASSERT_TRUE(context->isFinished());
    const std::optional<Context::Outcome> outcome = context->outcome();
    const auto* cancelled = std::get_if<Context::Cancelled>(&*outcome);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->error, makeExtensionError(ASExtensionErrorCode::Failed));
    // The operation must answer exactly once; a second answer would show up here.
    EXPECT_TRUE(context->lateOutcomes().empty());
    EXPECT_FALSE(initial->isFinished()) << "the replaced context must not be used";
  }
}

TEST(CredentialProviderViewControllerTest, RefusesANullContext) {
  ASCredentialProviderViewController controller;
  const std::shared_ptr<Context> context = controller.extensionContext();
  EXPECT_THROW(controller.setExtensionContext(nullptr), std::invalid_argument);
  // The throw must leave the earlier context in place.
  EXPECT_EQ(controller.extensionContext(), context);
}

}  // namespace
}  // namespace platform

/*
 * Pins the exact text that credential requests give as their description. Small builders make
 * passkey and password identities and wrap them in requests, and a table pairs each request with
 * its full expected string. Comparing whole strings means that an added field, such as a hash or a
 * credential identifier, fails the test. The cases also cover a missing identity, an identity of
 * the other kind, and text that needs escaping.
 */
#include "platform/authentication_services/credential_requests.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The byte strings are fixed and appear in no expected description, so printing either of them
// would fail the comparison.
std::shared_ptr<const ASCredentialIdentity> passkeyIdentity(std::string rp, std::string user) {
  return std::make_shared<ASPasskeyCredentialIdentity>(
      std::move(rp), std::move(user), Bytes{0xC1, 0xC2}, Bytes{0x55}, std::nullopt);
}

// This identity is described by service and user, where a passkey identity gives rp and user. Its
// "record-7" must not appear in a description.
std::shared_ptr<const ASCredentialIdentity> passwordIdentity() {
  return std::make_shared<ASPasswordCredentialIdentity>(
      ASCredentialServiceIdentifier{"https://example.com/login",
                                    ASCredentialServiceIdentifier::Type::URL},
      "bob", "record-7");
}

// The client data hash every passkey request below carries; no description may show it.
const Bytes kClientDataHash{0xDE, 0xAD, 0xBE, 0xEF};

// Takes the base identity type so that a case can pass a password identity or null. The preference
// is a plain string, which lets a case use an unknown value.
std::shared_ptr<const ASCredentialRequest> passkeyRequest(
    std::shared_ptr<const ASCredentialIdentity> identity, std::string uv,
    std::vector<ASCOSEAlgorithmIdentifier> algorithms,
    std::vector<ASAuthorizationPlatformPublicKeyCredentialDescriptor> excluded = {}) {
  return std::make_shared<ASPasskeyCredentialRequest>(std::move(identity), kClientDataHash,
                                                      std::move(uv), std::move(algorithms),
                                                      std::move(excluded));
}

TEST(CredentialRequestDescriptionTest, NamesWhoAndHowWithoutSecretMaterial) {
  struct Case {
    const char* name;
    std::shared_ptr<const ASCredentialRequest> request;
    const char* expected;
  };
  // The excluded field appears only when the list has entries: two descriptors give excluded=2,
  // none leaves the field out. In the last case the newline becomes \x0A, the bytes 0x1B and 0xFF
  // become \x1B and \xFF, and the well-formed pair 0xC3 0xBC is kept as it is.
  const std::vector<Case> cases = {
      {"passkey registration",
       passkeyRequest(passkeyIdentity("example.com", "alice"),
                      ASAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred,
                      {-7, -8}),
       "<ASPasskeyCredentialRequest rp=example.com user=alice uv=preferred algorithms=[-7, -8]>"},
      {"excluded credentials are counted, never shown",
       passkeyRequest(passkeyIdentity("example.com", "alice"),
                      ASAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired, {-7},
                      {{Bytes{0x01}}, {Bytes{0x02}}}),
       "<ASPasskeyCredentialRequest rp=example.com user=alice uv=required algorithms=[-7] "
       "excluded=2>"},
      {"no algorithms, an unknown preference",
       passkeyRequest(passkeyIdentity("example.com", "alice"), "sometimes", {}),
       "<ASPasskeyCredentialRequest rp=example.com user=alice uv=sometimes algorithms=[]>"},
      {"passkey request carrying a password identity",
       passkeyRequest(passwordIdentity(),
                      ASAuthorizationPublicKeyCredentialUserVerificationPreferenceDiscouraged,
                      {-257}),
       "<ASPasskeyCredentialRequest service=https://example.com/login user=bob uv=discouraged "
       "algorithms=[-257]>"},
      {"passkey request without an identity",
       passkeyRequest(nullptr,
                      ASAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred, {-7}),
       "<ASPasskeyCredentialRequest identity=none uv=preferred algorithms=[-7]>"},
      {"password request", std::make_shared<ASPasswordCredentialRequest>(passwordIdentity()),
       "<ASPasswordCredentialRequest service=https://example.com/login user=bob>"},
      {"password request without an identity",
       std::make_shared<ASPasswordCredentialRequest>(nullptr),
       "<ASPasswordCredentialRequest identity=none>"},
      {"fields cannot break the line or its UTF-8",
       passkeyRequest(passkeyIdentity("ex\\ample.com", "ali\nce\x1B\xFF J\xC3\xBCrgen"),
                      "pre\tferred", {-7}),
       "<ASPasskeyCredentialRequest rp=ex\\x5Cample.com user=ali\\x0Ace\\x1B\\xFF J\xC3\xBCrgen "
       "uv=pre\\x09ferred algorithms=[-7]>"},
  };
  // The call goes through the base type, so it also checks that the description is chosen by the
  // request's real type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string description = c.request->description();
    EXPECT_EQ(description, c.expected);
    EXPECT_EQ(description, c.request->description()) << "the form must be stable";
  }
}

}  // namespace
}  // namespace platform

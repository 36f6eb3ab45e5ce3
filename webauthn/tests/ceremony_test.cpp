#include "webauthn/ceremony.hpp"

#include <gtest/gtest.h>

#include "webauthn/client_data.hpp"

namespace webauthn {
namespace {

// Only for URLs known to parse, because value() requires a successful result.
Origin origin_of(std::string_view url) {
  return parse_origin(url).value();
}

TEST(ClientDataTest, SerialisesAsBrowsersDo) {
  const Bytes challenge = {0xFB, 0xFF, 0x00};
  EXPECT_EQ(
      client_data_json(CeremonyType::Create, challenge, origin_of("https://Example.com:443/x")),
      R"({"type":"webauthn.create","challenge":"-_8A","origin":"https://example.com",)"
      R"("crossOrigin":false})");
  EXPECT_EQ(client_data_json(CeremonyType::Get, challenge, origin_of("http://localhost:8080")),
            R"({"type":"webauthn.get","challenge":"-_8A","origin":"http://localhost:8080",)"
            R"("crossOrigin":false})");
  // A frame inside a page of another origin (or of its own, through one of another).
  EXPECT_EQ(client_data_json(CeremonyType::Get, challenge, origin_of("https://sign-in.example.com"),
                             origin_of("https://Shop.example:443/cart")),
            R"({"type":"webauthn.get","challenge":"-_8A","origin":"https://sign-in.example.com",)"
            R"("crossOrigin":true,"topOrigin":"https://shop.example"})");
}

TEST(ClientDataTest, HashesWithSha256) {
  // FIPS 180-2's first example.
  EXPECT_EQ(encode_base64url(sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

class CeremonyTest : public ::testing::Test {
 protected:
  CreationOptions creation() const {
    CreationOptions options;
    options.challenge = {1, 2, 3};
    options.rp_id = "example.com";
    options.user_id = {7, 7};
    options.user_name = "alice";
    // The list is in no numeric order, so comparing it in the registration test also shows that
    // the caller's order is kept and that -257 is passed on unfiltered.
    options.algorithms = {-8, -7, -257};
    options.exclude_credentials = {{1}, {2, 2}};
    options.user_verification = UserVerification::Required;
    return options;
  }
  // `rp_id` stays unset here, so sign-in tests fall back to the origin's host unless they set one.
  RequestOptions request() const {
    RequestOptions options;
    options.challenge = {4, 5, 6};
    options.allow_credentials = {{1}, {2, 2}};
    options.user_verification = UserVerification::Discouraged;
    return options;
  }

  // The host has one label more than "example.com", so a defaulted identifier and a claimed suffix
  // can be told apart.
  const Origin origin_ = origin_of("https://login.example.com");
};

TEST_F(CeremonyTest, RegistrationCarriesTheOptionsIntoThePasskeyRequest) {
  const Result<PreparedRegistration> prepared = prepare_registration(creation(), origin_);
  ASSERT_TRUE(prepared) << prepared.error();
  const platform::ASPasskeyCredentialRequest& request = *prepared.value().request;
  EXPECT_EQ(prepared.value().rp_id, "example.com");
  EXPECT_EQ(prepared.value().client_data_json,
            client_data_json(CeremonyType::Create, Bytes{1, 2, 3}, origin_));
  // The hash has to cover exactly the returned text, because a relying party hashes the
  // clientDataJSON it receives and checks the signature against that.
  EXPECT_EQ(request.clientDataHash(), sha256(prepared.value().client_data_json));
  EXPECT_EQ(request.userVerificationPreference(), "required");
  EXPECT_EQ(request.supportedAlgorithms(),
            (std::vector<platform::ASCOSEAlgorithmIdentifier>{-8, -7, -257}));
  ASSERT_EQ(request.excludedCredentials().size(), 2u);
  EXPECT_EQ(request.excludedCredentials()[1].credentialID, (Bytes{2, 2}));
  const auto* identity = dynamic_cast<const platform::ASPasskeyCredentialIdentity*>(
      request.credentialIdentity().get());
  // Stops the test before a null pointer is used if the request holds another kind of identity.
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->relyingPartyIdentifier(), "example.com");
  EXPECT_EQ(identity->userName(), "alice");
  EXPECT_EQ(identity->userHandle(), (Bytes{7, 7}));
  // The credential does not exist yet, so there is no id to name.
  EXPECT_TRUE(identity->credentialID().empty());
  EXPECT_EQ(identity->recordIdentifier(), std::nullopt);
}

// From a cross-origin frame: the client data names the page around it, and the hash the system
// signs over is of that client data; the rp id is still the frame's own to claim.
TEST_F(CeremonyTest, ACrossOriginFramesCeremonyCarriesTheTopOrigin) {
  const Origin top = origin_of("https://shop.example");
  const auto registration = prepare_registration(creation(), origin_, top);
  ASSERT_TRUE(registration) << registration.error();
  EXPECT_EQ(registration.value().client_data_json,
            client_data_json(CeremonyType::Create, Bytes{1, 2, 3}, origin_, top));
  EXPECT_EQ(registration.value().request->clientDataHash(),
            sha256(registration.value().client_data_json));
  const auto sign_in = prepare_sign_in(request(), origin_, std::nullopt, top);
  ASSERT_TRUE(sign_in) << sign_in.error();
  EXPECT_EQ(sign_in.value().client_data_json,
            client_data_json(CeremonyType::Get, Bytes{4, 5, 6}, origin_, top));
  EXPECT_EQ(sign_in.value().parameters->clientDataHash(), sha256(sign_in.value().client_data_json));
  RequestOptions elsewhere = request();
  elsewhere.rp_id = "shop.example";
  EXPECT_FALSE(prepare_sign_in(elsewhere, origin_, std::nullopt, top));
}

TEST_F(CeremonyTest, TheRpIdDefaultsToTheOriginsHostAndIsChecked) {
  CreationOptions options = creation();
  options.rp_id.reset();
  EXPECT_EQ(prepare_registration(options, origin_).value().rp_id, "login.example.com");
  // "com" does end the host on a label boundary, so it passes the suffix comparison and is refused
  // only by the public suffix list. "example.org" below already fails the comparison, hence the
  // other error text.
  options.rp_id = "com";
  EXPECT_EQ(prepare_registration(options, origin_).error(),
            "`rp.id` \"com\" is a public suffix, not a registrable domain");

  RequestOptions sign_in = request();
  EXPECT_EQ(prepare_sign_in(sign_in, origin_, std::nullopt).value().rp_id, "login.example.com");
  sign_in.rp_id = "example.org";
  EXPECT_EQ(prepare_sign_in(sign_in, origin_, std::nullopt).error(),
            "`rpId` \"example.org\" is not the origin's host \"login.example.com\" or a "
            "registrable suffix of it");
}

TEST_F(CeremonyTest, SignInWithoutAChosenCredentialPassesTheRelyingPartysParameters) {
  const Result<PreparedSignIn> prepared = prepare_sign_in(request(), origin_, std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  // Just one of the two pointers is set: `parameters` without a chosen credential, `request` with
  // one.
  EXPECT_EQ(prepared.value().request, nullptr);
  ASSERT_NE(prepared.value().parameters, nullptr);
  const auto& parameters = *prepared.value().parameters;
  EXPECT_EQ(prepared.value().client_data_json,
            client_data_json(CeremonyType::Get, Bytes{4, 5, 6}, origin_));
  EXPECT_EQ(parameters.relyingPartyIdentifier(), "login.example.com");
  EXPECT_EQ(parameters.clientDataHash(), sha256(prepared.value().client_data_json));
  EXPECT_EQ(parameters.userVerificationPreference(), "discouraged");
  EXPECT_EQ(parameters.allowedCredentials(), (std::vector<Bytes>{{1}, {2, 2}}));
}

// The system names the site as the one service identifier, of type domain: the options' rp id,
// else the origin's host.
TEST_F(CeremonyTest, SignInNamesTheSiteAsItsServiceIdentifier) {
  struct Case {
    std::optional<std::string> rp_id;
    std::string identifier;
  };
  const Case cases[] = {{std::nullopt, "login.example.com"}, {"example.com", "example.com"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    RequestOptions options = request();
    options.rp_id = c.rp_id;
    const Result<PreparedSignIn> prepared = prepare_sign_in(options, origin_, std::nullopt);
    ASSERT_TRUE(prepared) << prepared.error();
    const auto& identifiers = prepared.value().service_identifiers;
    ASSERT_EQ(identifiers.size(), 1u);
    EXPECT_EQ(identifiers[0].identifier, c.identifier);
    EXPECT_EQ(identifiers[0].type, platform::ASCredentialServiceIdentifier::Type::Domain);
  }
}

TEST_F(CeremonyTest, SignInWithAChosenCredentialNamesItsIdentity) {
  // The id is the second allowed one, so a search that looked only at the first entry would fail
  // here.
  const ChosenCredential chosen{{2, 2}, "alice", {7, 7}, "record-1"};
  const Result<PreparedSignIn> prepared = prepare_sign_in(request(), origin_, chosen);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared.value().parameters, nullptr);
  ASSERT_NE(prepared.value().request, nullptr);
  const auto& sign_in = *prepared.value().request;
  EXPECT_EQ(sign_in.clientDataHash(), sha256(prepared.value().client_data_json));
  EXPECT_EQ(sign_in.userVerificationPreference(), "discouraged");
  EXPECT_TRUE(sign_in.supportedAlgorithms().empty());
  const auto* identity = dynamic_cast<const platform::ASPasskeyCredentialIdentity*>(
      sign_in.credentialIdentity().get());
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->relyingPartyIdentifier(), "login.example.com");
  EXPECT_EQ(identity->credentialID(), (Bytes{2, 2}));
  EXPECT_EQ(identity->userName(), "alice");
  EXPECT_EQ(identity->userHandle(), (Bytes{7, 7}));
  EXPECT_EQ(identity->recordIdentifier(), "record-1");

  // Any credential is fine for a discoverable sign-in; otherwise it must be an allowed one.
  RequestOptions discoverable = request();
  // An empty list means that the relying party accepts any credential.
  discoverable.allow_credentials.clear();
  const ChosenCredential other{{9}, "bob", {8}, std::nullopt};
  EXPECT_TRUE(prepare_sign_in(discoverable, origin_, other));
  // The error names the id in base64url: the single byte 9 becomes "CQ".
  EXPECT_EQ(prepare_sign_in(request(), origin_, other).error(),
            "credential CQ is not among `allowCredentials`");
}

}  // namespace
}  // namespace webauthn

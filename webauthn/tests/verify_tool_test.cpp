// The relying party's side, for real: tests/webauthn/verify.mjs checks the responses this library
// builds with @simplewebauthn/server, from credentials made with a real key.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>

#include "testing/temporary_directory.hpp"
#include "webauthn/ceremony.hpp"
#include "webauthn/client_data.hpp"
#include "webauthn/options_writer.hpp"
#include "webauthn/responses.hpp"
#include "webauthn/tests/test_authenticator.hpp"

namespace webauthn {
namespace {

using testing::TestAuthenticator;
namespace fs = std::filesystem;

const fs::path kToolDir = QV_WEBAUTHN_VERIFY_DIR;
constexpr std::string_view kOrigin = "https://login.example.com";

// Wraps `text` in single quotes, inside which the shell expands nothing. A single quote cannot be
// escaped there, so each one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// std::system returns a wait status, not an exit code, so the code has to be extracted. A command
// ended by a signal gives -1, which cannot be confused with the 0 or 1 the tests expect.
int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// What one run of the tool left behind: its exit code as run_shell reports it, and the full text
// of both output streams.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test its own temporary directory, through which all data reaches the tool and comes
// back. The verify_* helpers write the options and the response there as JSON files, pass their
// paths on the command line, and return what the tool printed along with its exit code.
class VerifyToolTest : public ::testing::Test {
 protected:
  // Runs before each test, so install.sh does too. A skip or a failed assertion here keeps the
  // test body from running.
  void SetUp() override {
    if (run_shell("command -v node >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "node is not installed, so the responses cannot be checked by the verifier";
    }
    ASSERT_EQ(run_shell(quoted((kToolDir / "install.sh").string())), 0)
        << "tests/webauthn/install.sh could not install the verifier's packages";
  }

  // Runs verify.mjs with `arguments`; file arguments name files in the test's directory.
  ToolRun verify(const std::vector<std::string>& arguments) {
    std::string command = "node " + quoted((kToolDir / "verify.mjs").string());
    for (const std::string& argument : arguments) {
      command += " " + quoted(argument);
    }
    // std::system hands back only a status, so both streams go to files. The next run overwrites
    // them, which is why they are read into the ToolRun straight away.
    command += " >" + quoted((dir_ / "out").string()) + " 2>" + quoted((dir_ / "err").string());
    ToolRun run;
    run.status = run_shell(command);
    run.out = read_file(dir_ / "out");
    run.err = read_file(dir_ / "err");
    return run;
  }

  // Writes an input file and returns its path for the command line. A repeated name replaces the
  // earlier content; that works because each run has finished before the next one writes its
  // files.
  std::string file(const std::string& name, const std::string& content) {
    write_file(dir_ / name, content);
    return (dir_ / name).string();
  }

  ToolRun verify_registration(const CreationOptions& options,
                              const platform::ASPasskeyRegistrationCredential& credential,
                              const std::string& client_data) {
    const Result<std::string> response = registration_response_json(client_data, credential);
    // An ASSERT cannot be used in a function that returns a value. On an error the test is already
    // marked as failed, and the tool runs on an empty response so that there is still a ToolRun to
    // return.
    EXPECT_TRUE(response) << response.error();
    return verify_registration(options, response ? response.value() : "");
  }
  ToolRun verify_registration(const CreationOptions& options, const std::string& response) {
    return verify({"registration", "--options",
                   file("creation.json", write_creation_options(options)), "--response",
                   file("registration.json", response), "--origin", std::string(kOrigin), "--rp-id",
                   "example.com"});
  }

  // `stored` is the credential JSON that a successful registration run printed. It goes back to
  // the tool unchanged as the relying party's record, so the sign-in is checked against the key
  // taken from that registration.
  ToolRun verify_authentication(const RequestOptions& options,
                                const platform::ASPasskeyAssertionCredential& credential,
                                const std::string& client_data, const std::string& stored) {
    return verify(
        {"authentication", "--options", file("request.json", write_request_options(options)),
         "--response",
         file("authentication.json", authentication_response_json(client_data, credential)),
         "--origin", std::string(kOrigin), "--rp-id", "example.com", "--credential",
         file("credential.json", stored)});
  }

  const Origin origin_ = parse_origin(kOrigin).value();
  test_support::TemporaryDirectory dir_;
};

// Runs the full round trip for both algorithms: register, keep the tool's output as the stored
// credential, then sign in with the same key pair. SCOPED_TRACE adds the COSE algorithm number, -7
// or -8, to a failure message.
TEST_F(VerifyToolTest, VerifiesARegistrationAndThenASignInWithTheRegisteredKey) {
  for (const auto algorithm :
       {TestAuthenticator::Algorithm::Es256, TestAuthenticator::Algorithm::Ed25519}) {
    const TestAuthenticator authenticator(algorithm);
    SCOPED_TRACE(authenticator.cose_algorithm());
    const Bytes credential_id = {0x51, 0x56, 0x01, 0x02};

    CreationOptions creation = make_creation_options(origin_, "alice");
    // The RP ID may be a parent domain of the origin's host, as example.com is of
    // login.example.com. The authenticator data must hash this same RP ID.
    creation.rp_id = "example.com";
    creation.user_verification = UserVerification::Required;
    const auto registration = prepare_registration(creation, origin_);
    ASSERT_TRUE(registration) << registration.error();
    // The credential is made for the hash held by the prepared request, while the response carries
    // the client data JSON from the same preparation. Taking the two from different preparations
    // would break the link between them.
    const ToolRun registered = verify_registration(
        creation,
        authenticator.registration("example.com", registration.value().request->clientDataHash(),
                                   credential_id),
        registration.value().client_data_json);
    // This has to be an ASSERT, because the output is parsed next and later serves as the stored
    // credential.
    ASSERT_EQ(registered.status, 0) << registered.err;
    rapidjson::Document stored;
    stored.Parse(registered.out.c_str());
    ASSERT_TRUE(stored.IsObject()) << registered.out;
    // The bytes 51 56 01 02 in base64url: the first three give UVYB, the last gives Ag, and the
    // padding is left out.
    EXPECT_STREQ(stored["id"].GetString(), "UVYBAg");
    EXPECT_EQ(stored["counter"].GetInt(), 0);

    RequestOptions request = make_request_options(origin_);
    request.rp_id = "example.com";
    request.allow_credentials = {credential_id};
    request.user_verification = UserVerification::Required;
    const ChosenCredential chosen{credential_id, "alice", creation.user_id, std::nullopt};
    const auto sign_in = prepare_sign_in(request, origin_, chosen);
    ASSERT_TRUE(sign_in) << sign_in.error();
    // The counter of 1 is above the stored 0, and the tool reports it back as newCounter.
    const ToolRun signed_in = verify_authentication(
        request,
        authenticator.assertion("example.com", sign_in.value().request->clientDataHash(),
                                credential_id, creation.user_id, 1),
        sign_in.value().client_data_json, registered.out);
    ASSERT_EQ(signed_in.status, 0) << signed_in.err;
    EXPECT_EQ(signed_in.out, "{\"id\":\"UVYBAg\",\"newCounter\":1,\"userVerified\":true}\n");
  }
}

// Each rejected case departs from a valid exchange in a single respect, and the exact error text
// is compared, so a refusal for some other reason does not pass as the expected one.
TEST_F(VerifyToolTest, RejectsResponsesARelyingPartyMustNotAccept) {
  const TestAuthenticator authenticator(TestAuthenticator::Algorithm::Es256);
  const Bytes credential_id = {1, 2, 3, 4};
  CreationOptions creation = make_creation_options(origin_, "alice");
  creation.rp_id = "example.com";
  creation.user_verification = UserVerification::Required;
  const auto registration = prepare_registration(creation, origin_).value();
  const Bytes hash = registration.request->clientDataHash();

  // Without user verification, which the options require.
  const Bytes unverified = authenticator.authenticator_data("example.com", 0x41, 0, credential_id);
  // 0x41 is UP (0x01) + AT (0x40), that is, the 0x45 of a normal registration without UV (0x04).
  // The hash, the key and the RP ID are still right.
  const ToolRun refused = verify_registration(
      creation, {"example.com", hash, credential_id, testing::attestation_object(unverified)},
      registration.client_data_json);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "User verification was required, but user could not be verified\n");

  // The same options and hash with UV set are accepted, which shows that the missing bit caused
  // the refusal above. The output is also the stored credential for the sign-in at the end.
  const ToolRun registered =
      verify_registration(creation, authenticator.registration("example.com", hash, credential_id),
                          registration.client_data_json);
  ASSERT_EQ(registered.status, 0) << registered.err;

  // A `publicKey` that is not the attested key, which relying parties without CBOR would trust.
  std::string response =
      registration_response_json(registration.client_data_json,
                                 authenticator.registration("example.com", hash, credential_id))
          .value();
  // The key is found by its encoded text, which appears verbatim in the JSON because base64url has
  // no characters that JSON escapes. If it were not there, find would return npos and replace
  // would throw, so the test cannot go on with an unchanged response.
  const std::string key = encode_base64url(authenticator.subject_public_key_info());
  // A second key of the same algorithm, so the substitute is well formed and differs only in
  // belonging to another key pair.
  const TestAuthenticator other(TestAuthenticator::Algorithm::Es256);
  response.replace(response.find(key), key.size(),
                   encode_base64url(other.subject_public_key_info()));
  const ToolRun substituted = verify_registration(creation, response);
  EXPECT_EQ(substituted.status, 1);
  EXPECT_EQ(substituted.err, "publicKey is not the attested credential public key\n");

  RequestOptions request = make_request_options(origin_);
  request.rp_id = "example.com";
  const auto sign_in = prepare_sign_in(request, origin_, std::nullopt).value();
  // Signed over another challenge's client data.
  const ToolRun forged = verify_authentication(
      request,
      authenticator.assertion("example.com", sha256("other"), credential_id, creation.user_id, 1),
      sign_in.client_data_json, registered.out);
  // The signature is genuine and made with the registered key, but it covers sha256("other"). The
  // verifier hashes the client data it receives, gets a different message and finds that the
  // signature does not match.
  EXPECT_EQ(forged.status, 1);
  EXPECT_EQ(forged.err, "the authentication response was not verified\n");
}

}  // namespace
}  // namespace webauthn

// Requests as the extension's core writes them, through the dispatcher and the handler with a
// real vault, and the answers as the core reads them. Signatures are checked with the key that
// the registration's attestation object carries.
#include "apps/quorvalin_desktop/requests/dispatcher.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apps/quorvalin_desktop/requests/no_prompter.hpp"
#include "apps/quorvalin_desktop/tests/recording_prompter.hpp"
#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"
#include "apps/quorvalin_desktop/vault/master_password.hpp"
#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "testing/temporary_directory.hpp"
#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;
namespace rp = relying_party;

constexpr std::uint32_t kClient = 1;
// 32 bytes is the one length the dispatcher accepts for this field.
const ap::Bytes kClientDataHash(32, 0x11);
const ap::WindowDetails kWindow{{640, 360}, std::nullopt};

// The defaults ask for ES256 (-7) and exclude nothing. The context at the end is what a
// CancelRequest has to name to end this request while it is held.
ap::PasskeyRegistrationRequest registration(std::string rp_id,
                                            std::vector<std::int32_t> algorithms = {-7},
                                            std::vector<ap::Bytes> excluded = {}) {
  return {std::move(rp_id), kClientDataHash, ap::UserVerification::Required, kWindow,
          "alice",          {0xA1, 0xCE},    std::move(algorithms),          std::move(excluded),
          "ctx-register"};
}

// An empty `allowed` leaves the choice open to any credential of the relying party.
ap::PasskeyAssertionRequest assertion(std::string rp_id, std::vector<ap::Bytes> allowed = {}) {
  return {std::move(rp_id), kClientDataHash,    ap::UserVerification::Preferred,
          kWindow,          std::move(allowed), "ctx-assert"};
}

// Names exactly one credential; the optional fields stay unset, so a test that needs one fills it
// in itself.
ap::PasskeyAssertionWithoutUserInterfaceRequest named_assertion(std::string rp_id, ap::Bytes id) {
  return {std::move(rp_id), kClientDataHash, ap::UserVerification::Preferred,
          kWindow,          std::move(id),   std::nullopt,
          std::nullopt,     std::nullopt,    "ctx-named"};
}

constexpr std::string_view kPassword = "the master password";

// The span only points into `text`, so the characters must outlive it; the default is a literal
// and does.
std::span<const std::uint8_t> password_bytes(std::string_view text = kPassword) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Gives each test a vault file, lock, prompter and dispatcher of its own. A test passes a request
// to send, which writes it as message text, and hands the answer to ok for a decoded payload or
// uses expect_err to compare the whole error text. Both judge the answer against the number of the
// latest request, so an answer has to be checked before the next one is sent.
class DispatcherTest : public ::testing::Test {
 protected:
  // A vault set up with kPassword (at the smallest limits: a test of the flow, not of Argon2id),
  // unlocked; the prompt types kPassword and chooses the first account.
  DispatcherTest() {
    EXPECT_TRUE(set_up_vault(vault_, lock_, password_bytes(), smallest_limits()));
  }

  std::optional<std::string> send(const ap::ExtensionRequest& request,
                                  std::uint32_t client = kClient) {
    std::string text;
    // Numbers start at 1 and rise by one per request, also for one-way messages that get no
    // answer.
    EXPECT_EQ(ap::write_request_message({++number_, request}, text), std::nullopt);
    return dispatcher_.on_message(client, text);
  }

  // The answer's payload as the core converts it for the waiting callback.
  template <class Record>
  Record ok(const std::optional<std::string>& answer) {
    EXPECT_TRUE(answer);
    // A missing answer is read as empty text, so it ends in a recorded failure and a default
    // Record rather than in a bad access.
    ap::ReadResult<ap::IncomingMessage> read = ap::read_incoming_message(answer.value_or(""));
    EXPECT_TRUE(read) << answer.value_or("(no answer)");
    if (!read) {
      return {};
    }
    const auto& response = std::get<ap::ResponseMessage>(read.value());
    EXPECT_EQ(response.sequenceNumber, number_);
    // An Err answer holds no JsonPayload; it is reported here with its full text, and the test
    // goes on with an empty Record.
    const auto* payload = std::get_if<ap::JsonPayload>(&response.value);
    EXPECT_NE(payload, nullptr) << *answer;
    if (payload == nullptr) {
      return {};
    }
    ap::ReadResult<Record> record = ap::convert_payload<Record>(payload->value());
    EXPECT_TRUE(record) << record.error();
    return record ? std::move(record).value() : Record{};
  }

  // Sends `request` and expects the answer Err `error` (its JSON form).
  void expect_err(const ap::ExtensionRequest& request, std::string_view error) {
    // Sent before err() is called, because err() uses the number that send has just raised. Inside
    // a single expression the order of the two calls would not be fixed.
    const std::optional<std::string> answer = send(request);
    EXPECT_EQ(answer, err(error));
  }

  // `error` is put in as raw JSON, so a plain error name must bring its own quotes:
  // "CredentialNotFound" for request 3 gives
  // {"sequence_number":3,"value":{"Err":"CredentialNotFound"}}.
  std::string err(std::string_view error) const {
    return R"({"sequence_number":)" + std::to_string(number_) + R"(,"value":{"Err":)" +
           std::string(error) + "}}";
  }

  // Unpacks the attestation object, then the authenticator data inside it, then the COSE key
  // inside that. Returns null after recording a failure if the first two steps fail or no
  // credential is attested; expect_signed then stops at the null key.
  rp::PublicKey registered_key(const ap::PasskeyRegistrationResponse& response,
                               std::int64_t* algorithm) {
    const auto object = webauthn::read_attestation_object(response.attestationObject);
    const auto data = object
                          ? webauthn::read_authenticator_data(object->authenticator_data)
                          : webauthn::Result<webauthn::AuthenticatorData>::failure(object.error());
    if (!data || !data->attested) {
      ADD_FAILURE() << "no attested credential data: " << (data ? "" : data.error());
      return nullptr;
    }
    // The ID is sent twice, in the response and inside the authenticator data, and the two must
    // agree.
    EXPECT_EQ(data->attested->credential_id, response.credentialId);
    return rp::read_cose_key(data->attested->credential_public_key, algorithm);
  }

  // The signature covers the authenticator data followed directly by the client data hash, so the
  // order of joining matters. The ASSERT leaves only this function; the calling test continues.
  void expect_signed(const ap::PasskeyAssertionResponse& response, EVP_PKEY* key) {
    ASSERT_NE(key, nullptr);
    ap::Bytes signed_data = response.authenticatorData;
    signed_data.insert(signed_data.end(), response.clientDataHash.begin(),
                       response.clientDataHash.end());
    EXPECT_TRUE(rp::verify(key, signed_data, response.signature));
  }

  // The order of these members matters, since they are built from top to bottom and destroyed in
  // reverse. The vault needs the directory, the handler needs the vault, lock and prompter, and
  // the dispatcher needs the handler and the event log. The log's callback writes to `events_`,
  // which therefore comes before it.
  test_support::TemporaryDirectory directory_;
  Vault vault_{directory_ / "vault.sqlite3"};
  VaultLock lock_;
  RecordingPrompter prompter_{std::string(kPassword)};
  RequestHandler handler_{vault_, lock_, prompter_};
  std::vector<std::string> events_;
  EventLog event_log_{[this](std::string_view line) { events_.emplace_back(line); }};
  Dispatcher dispatcher_{handler_, event_log_, DispatcherSettings{}};
  std::uint32_t number_ = 0;
};

TEST_F(DispatcherTest, ARegisteredPasskeySignsBothKindsOfAssertion) {
  const auto registered = ok<ap::PasskeyRegistrationResponse>(send(registration("example.com")));
  EXPECT_EQ(registered.rpId, "example.com");
  EXPECT_EQ(registered.clientDataHash, kClientDataHash);
  EXPECT_EQ(vault_.size(), 1u);
  std::int64_t algorithm = 0;
  const rp::PublicKey key = registered_key(registered, &algorithm);
  EXPECT_EQ(algorithm, -7);

  const auto any = ok<ap::PasskeyAssertionResponse>(send(assertion("example.com")));
  // The unknown ID {0xFF} comes first, so the match must be found past an entry that fits nothing.
  const auto allowed = ok<ap::PasskeyAssertionResponse>(
      send(assertion("example.com", {{0xFF}, registered.credentialId})));
  const auto named = ok<ap::PasskeyAssertionResponse>(
      send(named_assertion("example.com", registered.credentialId)));
  // All three ways of asking must lead to the same credential and to signatures that the one
  // registered key verifies.
  for (const ap::PasskeyAssertionResponse* response : {&any, &allowed, &named}) {
    EXPECT_EQ(response->rpId, "example.com");
    EXPECT_EQ(response->credentialId, registered.credentialId);
    EXPECT_EQ(response->userHandle, (ap::Bytes{0xA1, 0xCE}));
    EXPECT_EQ(response->clientDataHash, kClientDataHash);
    expect_signed(*response, key.get());
  }
}

TEST_F(DispatcherTest, RegistrationTakesTheFirstSupportedAlgorithm) {
  // -257 is not supported and is passed over; -8 then wins over -7 because it stands earlier in
  // the request, so the caller's order decides.
  const auto registered =
      ok<ap::PasskeyRegistrationResponse>(send(registration("example.com", {-257, -8, -7})));
  std::int64_t algorithm = 0;
  const rp::PublicKey key = registered_key(registered, &algorithm);
  EXPECT_EQ(algorithm, -8);
  // The assertion has to be signed with the -8 key as well, which shows that the stored key is of
  // the algorithm that was announced.
  expect_signed(ok<ap::PasskeyAssertionResponse>(send(assertion("example.com"))), key.get());
}

TEST_F(DispatcherTest, RefusalsCarryTheirErrors) {
  const auto stored = ok<ap::PasskeyRegistrationResponse>(send(registration("example.com")));

  // A single match among the excluded IDs is enough to refuse, even behind an unknown one, and the
  // vault keeps its one credential.
  expect_err(registration("example.com", {-7}, {{0x01}, stored.credentialId}),
             R"("ExcludedCredentialMatched")");
  EXPECT_EQ(vault_.size(), 1u);
  // The expected text contains a parenthesis followed by a quote, which would end a plain raw
  // string early; hence the j delimiter.
  expect_err(registration("example.com", {-257, -37}),
             R"j({"Internal":"None of the requested algorithms [-257, -37] is supported; this )j"
             R"j(authenticator supports -7 (ES256) and -8 (EdDSA)"})j");
  expect_err(assertion("other.example"), R"("CredentialNotFound")");
  // A list with only unknown IDs is not treated like an empty list, which would have matched the
  // stored passkey.
  expect_err(assertion("example.com", {{0x01}}), R"("CredentialNotFound")");
  // The credential exists but belongs to example.com, and asking for it under another relying
  // party gives the same answer as an unknown ID.
  expect_err(named_assertion("other.example", stored.credentialId), R"("CredentialNotFound")");
  EXPECT_EQ(vault_.size(), 1u);

  // An excluded ID of another relying party does not count.
  ok<ap::PasskeyRegistrationResponse>(
      send(registration("other.example", {-7}, {stored.credentialId})));
  EXPECT_EQ(vault_.size(), 2u);
}

// Every out-of-bounds field is refused by name before a key is made or anything is stored or
// signed; requests right at the bounds pass.
TEST_F(DispatcherTest, OutOfBoundsRequestsAreRefusedNamingTheField) {
  const auto stored = ok<ap::PasskeyRegistrationResponse>(send(registration("example.com")));
  const std::string label63(63, 'a');
  // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253 bytes, the
  // longest rpId that is accepted. One more "b" gives the 254-byte case without making any label
  // longer than 63.
  const std::string rp_id_253 =
      label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  // Each of these helpers starts from a valid request and lets `change` spoil it, so that only the
  // changed field can be the cause of a refusal.
  const auto registering = [](auto change) {
    ap::PasskeyRegistrationRequest request = registration("example.com");
    change(request);
    return ap::ExtensionRequest(request);
  };
  const auto asserting = [](auto change) {
    ap::PasskeyAssertionRequest request = assertion("example.com");
    change(request);
    return ap::ExtensionRequest(request);
  };
  // Uses the stored credential's ID, so the request would find a passkey if the changed field were
  // in bounds.
  const auto naming = [&](auto change) {
    ap::PasskeyAssertionWithoutUserInterfaceRequest request =
        named_assertion("example.com", stored.credentialId);
    change(request);
    return ap::ExtensionRequest(request);
  };
  struct Case {
    const char* name;
    ap::ExtensionRequest request;
    std::string problem;  // empty: served
  };
  // The NUL case passes its length, 13 (11 for example.com, the NUL and the x), since a string
  // built from the bare literal would stop at the NUL and be a valid name. The 64-byte label is
  // `label63` plus one more "a"; the whole name is 68 bytes, so it fails for its label and not for
  // its total length.
  const std::vector<Case> cases = {
      {"empty rp id", registering([](auto& r) { r.rpId = ""; }), "`rpId` is empty"},
      {"rp id with a NUL", registering([](auto& r) { r.rpId = std::string("example.com\0x", 13); }),
       "`rpId` is not a host name"},
      {"1 MB rp id", registering([](auto& r) { r.rpId = std::string(1000000, 'a'); }),
       "`rpId` is longer than 253 bytes (1000000)"},
      {"254-byte rp id", registering([&](auto& r) { r.rpId = rp_id_253 + "b"; }),
       "`rpId` is longer than 253 bytes (254)"},
      {"64-byte label", registering([&](auto& r) { r.rpId = label63 + "a.com"; }),
       "`rpId` is not a host name"},
      {"empty label", registering([](auto& r) { r.rpId = "example..com"; }),
       "`rpId` is not a host name"},
      {"leading hyphen", registering([](auto& r) { r.rpId = "-example.com"; }),
       "`rpId` is not a host name"},
      {"underscore", registering([](auto& r) { r.rpId = "ex_ample.com"; }),
       "`rpId` is not a host name"},
      {"url", asserting([](auto& r) { r.rpId = "https://example.com"; }),
       "`rpId` is not a host name"},
      {"empty client data hash", registering([](auto& r) { r.clientDataHash.clear(); }),
       "`clientDataHash` is 0 bytes, not 32"},
      {"33-byte client data hash", naming([](auto& r) { r.clientDataHash.resize(33); }),
       "`clientDataHash` is 33 bytes, not 32"},
      {"empty user handle", registering([](auto& r) { r.userHandle.clear(); }),
       "`userHandle` is empty"},
      {"200 KB user handle", registering([](auto& r) { r.userHandle.assign(200000, 1); }),
       "`userHandle` is longer than 64 bytes (200000)"},
      {"65-byte picked user handle", naming([](auto& r) { r.userHandle = ap::Bytes(65, 1); }),
       "`userHandle` is longer than 64 bytes (65)"},
      {"long user name", registering([](auto& r) { r.userName.assign(4097, 'u'); }),
       "`userName` is longer than 4096 bytes (4097)"},
      {"1024-byte excluded id", registering([](auto& r) {
         // The first entry is valid, so the message must name index 1 and not merely the field.
         r.excludedCredentials = {{1}, ap::Bytes(1024, 2)};
       }),
       "`excludedCredentials[1]` is longer than 1023 bytes (1024)"},
      {"1024-byte allowed id",
       asserting([](auto& r) { r.allowedCredentials = {ap::Bytes(1024, 2)}; }),
       "`allowedCredentials[0]` is longer than 1023 bytes (1024)"},
      {"1024-byte named id", naming([](auto& r) { r.credentialId = ap::Bytes(1024, 2); }),
       "`credentialId` is longer than 1023 bytes (1024)"},
      {"at every bound", registering([&](auto& r) {
         r.rpId = rp_id_253;
         r.userHandle.assign(64, 1);
         r.userName.assign(4096, 'u');
         // An empty ID next to one of the greatest length: the list's entries have an upper bound
         // but may be empty.
         r.excludedCredentials = {ap::Bytes(1023, 2), {}};
       }),
       ""},
      {"single-label rp id", asserting([](auto& r) { r.rpId = "localhost"; }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted anew for each case, because a served registration adds a credential.
    const std::size_t stored_before = vault_.size();
    const std::optional<std::string> answer = send(c.request);
    if (c.problem.empty()) {
      // Served means only that no Internal error came back. The localhost assertion has no passkey
      // to find, so CredentialNotFound is a pass here.
      EXPECT_EQ(answer->find(R"("Err":{"Internal")"), std::string::npos) << *answer;
      continue;
    }
    EXPECT_EQ(answer, err(R"({"Internal":"Invalid request: )" + c.problem + R"("})"));
    EXPECT_EQ(vault_.size(), stored_before);
  }
}

// However many credentials a request lists, the vault is asked once for the relying party's:
// a list of a few hundred thousand costs no more statements than a list of one. (An assertion
// that asks the user also reads the master password's wrap and the chosen key: a fixed cost.)
TEST_F(DispatcherTest, ALongCredentialListCostsTheVaultTheSameFewStatements) {
  const auto stored = ok<ap::PasskeyRegistrationResponse>(send(registration("example.com")));
  // Each empty ID is written as [] and a comma, three bytes, so 349000 of them make 1,047,000
  // bytes.
  std::vector<ap::Bytes> many(349000);  // [[]] x 349000: about 1 MiB of request
  // The only match stands last, so a search from the front has to go past 348,999 other entries to
  // reach it.
  many.back() = stored.credentialId;
  struct Case {
    const char* name;
    ap::ExtensionRequest one;
    ap::ExtensionRequest request;
    std::string answer_starts;
    // An upper bound besides the comparison with the short list, since both lists could cost the
    // same and still cost too much.
    std::size_t most;
  };
  const std::vector<Case> cases = {
      {"excluded", registration("example.com", {-7}, {stored.credentialId}),
       registration("example.com", {-7}, many), R"("value":{"Err":"ExcludedCredentialMatched"})",
       2},
      {"allowed", assertion("example.com", {stored.credentialId}), assertion("example.com", many),
       R"("value":{"Ok":{"rpId":"example.com")", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = vault_.statements();
    // The short list holds the same matching ID, so both requests end the same way and their
    // statement counts can be compared. The excluded one is refused and thus adds nothing to the
    // vault between the two measurements.
    send(c.one);
    const std::size_t for_one = vault_.statements() - before;
    before = vault_.statements();
    const std::optional<std::string> answer = send(c.request);
    ASSERT_TRUE(answer);
    // Only the first 200 characters are printed on failure, to keep the message short whatever the
    // answer holds.
    EXPECT_NE(answer->find(c.answer_starts), std::string::npos) << answer->substr(0, 200);
    EXPECT_EQ(vault_.statements() - before, for_one);
    EXPECT_LE(vault_.statements() - before, c.most);
  }
}

TEST_F(DispatcherTest, AMalformedRequestIsAnsweredOnlyWhenItHasANumber) {
  // These texts go straight to on_message, because send can only write well-formed requests. The
  // number 5 can be read although `params` is missing, so the error can be addressed to its
  // sender.
  EXPECT_EQ(
      dispatcher_.on_message(kClient, R"({"sequenceNumber":5,"request":"passkeyAssertion"})"),
      R"({"sequence_number":5,"value":{"Err":{"Internal":"Malformed request: missing `params`"}}})");
  // A sequence number of 0 counts as having none, so even this readable JSON gets no answer.
  EXPECT_EQ(dispatcher_.on_message(kClient, R"({"sequenceNumber":0,"request":"fly"})"),
            std::nullopt);
  EXPECT_EQ(dispatcher_.on_message(kClient, "not json"), std::nullopt);
}

TEST_F(DispatcherTest, AFailingVaultIsAnInternalError) {
  sqlite3* other = nullptr;
  // A second connection to the same file drops the table behind the open vault's back, so the
  // vault's next query on it fails.
  ASSERT_EQ(sqlite3_open((directory_ / "vault.sqlite3").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "DROP TABLE credentials", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // SQLite's own message is passed through to the client, so this text depends on SQLite's wording
  // as well as on the prefixes put before it.
  expect_err(assertion("example.com"),
             R"({"Internal":"Assertion failed: vault query failed: no such table: )"
             R"(credentials"})");
}

TEST_F(DispatcherTest, StatusQueriesAreAnsweredAndOneWayMessagesAreNot) {
  EXPECT_TRUE(ok<ap::LockStatusResponse>(send(ap::LockStatusRequest{})).isUnlocked);
  // The handler was built with this very lock, so the next status answer must show the change.
  lock_.lock();
  EXPECT_FALSE(ok<ap::LockStatusResponse>(send(ap::LockStatusRequest{})).isUnlocked);
  // The prompt's own window state, passed on as it is.
  prompter_.window = {true, false, {0x2A, 0, 0, 4}};
  const auto window = ok<ap::WindowHandleQueryResponse>(send(ap::WindowHandleRequest{}));
  EXPECT_TRUE(window.isVisible);
  EXPECT_FALSE(window.isFocused);
  EXPECT_EQ(window.handle, (ap::Bytes{0x2A, 0, 0, 4}));
  prompter_.window = {};
  const auto none = ok<ap::WindowHandleQueryResponse>(send(ap::WindowHandleRequest{}));
  EXPECT_FALSE(none.isVisible || none.isFocused);
  EXPECT_TRUE(none.handle.empty());
  EXPECT_EQ(send(ap::NativeStatus{"request-sync", ""}), std::nullopt);
  // Cancelling a context that is not held is neither answered nor treated as an error.
  EXPECT_EQ(send(ap::CancelRequest{"nothing-held"}), std::nullopt);
}

TEST_F(DispatcherTest, EventLinesShowEachMessageAndAnswer) {
  dispatcher_.on_connected(kClient, R"({"clientType":"autofill"})");
  // This takes number 1 and the lock status takes 2, as the expected lines show.
  send(ap::NativeStatus{"request-sync", ""});
  const std::optional<std::string> answer = send(ap::LockStatusRequest{});
  // Text that is not JSON is still logged as received, with null for its request, and has no
  // answered line.
  dispatcher_.on_message(kClient, "x");
  dispatcher_.on_disconnected(kClient);
  // The whole log is compared, order included: six entries, each ending in a newline. The raw
  // message is embedded as a JSON string, hence the escaped quotes. The one-way nativeStatus has a
  // received line and no answered line after it.
  const std::vector<std::string> expected = {
      R"({"event":"connected","client_id":1,"text":"{\"clientType\":\"autofill\"}"})"
      "\n",
      R"({"event":"received","client_id":1,"request":"nativeStatus","text":"{\"sequenceNumber\":1,\"request\":\"nativeStatus\",\"params\":{\"key\":\"request-sync\",\"value\":\"\"}}"})"
      "\n",
      R"({"event":"received","client_id":1,"request":"lockStatus","text":"{\"sequenceNumber\":2,\"request\":\"lockStatus\"}"})"
      "\n",
      R"({"event":"answered","client_id":1,"sequence_number":2,"text":"{\"sequence_number\":2,\"value\":{\"Ok\":{\"isUnlocked\":true}}}"})"
      "\n",
      R"({"event":"received","client_id":1,"request":null,"text":"x"})"
      "\n",
      R"({"event":"disconnected","client_id":1})"
      "\n",
  };
  EXPECT_EQ(events_, expected);
}

// Adds a second dispatcher that holds passkey requests instead of answering them. It shares the
// handler, the event log and the number counter with the base fixture, whose own dispatcher stays
// idle here.
class HoldingDispatcherTest : public DispatcherTest {
 protected:
  Dispatcher holding_{handler_, event_log_, DispatcherSettings{true}};
  // Works as send does, but through the holding dispatcher and with the client always given, since
  // these tests depend on who sent what.
  std::optional<std::string> hold(const ap::ExtensionRequest& request, std::uint32_t client) {
    std::string text;
    EXPECT_EQ(ap::write_request_message({++number_, request}, text), std::nullopt);
    return holding_.on_message(client, text);
  }
};

// Only the sender's cancellation or its leaving ends a held request; status queries are still
// answered meanwhile.
TEST_F(HoldingDispatcherTest, HeldRequestsEndByTheirSendersCancelOrDisconnection) {
  // Request 1 comes from client 1 and request 2 from client 2. No answer comes back for either
  // while it is held.
  EXPECT_EQ(hold(registration("example.com"), 1), std::nullopt);
  EXPECT_EQ(hold(assertion("example.com"), 2), std::nullopt);
  EXPECT_EQ(holding_.held(), 2u);
  EXPECT_TRUE(hold(ap::LockStatusRequest{}, 1));

  // The context is right but the sender is wrong, so nothing may be dropped.
  hold(ap::CancelRequest{"ctx-register"}, 2);
  EXPECT_EQ(holding_.held(), 2u) << "another client's cancel";
  hold(ap::CancelRequest{"ctx-register"}, 1);
  EXPECT_EQ(holding_.held(), 1u);
  // The dropped line carries number 1, that of the held registration, and not 5, that of the
  // cancel message which ended it.
  EXPECT_EQ(events_.back(),
            R"({"event":"dropped","client_id":1,"sequence_number":1,"context":"ctx-register"})"
            "\n");
  holding_.on_disconnected(2);
  EXPECT_EQ(holding_.held(), 0u);
  // The held registration was dropped before it reached the vault, so nothing has been stored.
  EXPECT_EQ(vault_.size(), 0u);
}

}  // namespace
}  // namespace quorvalin_desktop

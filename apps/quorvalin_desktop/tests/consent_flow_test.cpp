// When the desktop asks its user, what it asks, and what its answers then claim: UV only after
// the master password was typed in that request's prompt, the account the user chose, a refused
// or unshowable prompt answered at once, and a cancel that leaves no passkey behind however it
// races the answer.
#include <gtest/gtest.h>

#include "apps/quorvalin_desktop/requests/dispatcher.hpp"
#include "apps/quorvalin_desktop/requests/no_prompter.hpp"
#include "apps/quorvalin_desktop/tests/recording_prompter.hpp"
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
using UV = ap::UserVerification;

constexpr std::string_view kPassword = "the master password";
// The user-verified bit of the authenticator data flags: 0x49 with it is 0x4D, 0x09 with it is
// 0x0D.
constexpr std::uint8_t kUv = 0x04;
// Only the value part of the answer; err() wraps it with the sequence number.
const std::string kCancelled = R"({"Err":{"Internal":"The user cancelled the request."}})";

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The position 120, 80 is what the prompt is expected to receive as its top left corner. The
// context is the name by which a later CancelRequest refers to this request, so tests that cancel
// give each request its own.
ap::PasskeyRegistrationRequest registration(UV uv, std::string user = "alice",
                                            std::string context = "ctx-r") {
  return {"login.example.com", ap::Bytes(32, 1), uv,   {{120, 80}, std::nullopt},
          std::move(user),     {0xA1},           {-7}, {},
          std::move(context)};
}

// An empty allowed list names no credential, so every passkey stored for the site is a candidate.
ap::PasskeyAssertionRequest assertion(UV uv, std::vector<ap::Bytes> allowed = {}) {
  return {"login.example.com",    ap::Bytes(32, 2),   uv,
          {{0, 0}, std::nullopt}, std::move(allowed), "ctx-a"};
}

// A vault that already has its master password, with a dispatcher wired to a scripted prompter.
// The members refer to one another, so their order matters: the directory outlives the vault file
// in it, and the handler and dispatcher are built after, and destroyed before, what they use.
class ConsentFlowTest : public ::testing::Test {
 protected:
  ConsentFlowTest() {
    EXPECT_TRUE(set_up_vault(vault_, lock_, bytes(kPassword), smallest_limits()));
  }

  // Each message takes the next sequence number, starting at 1. err() expects the number of the
  // latest message, so an answer must be compared before another message is written.
  std::string text_of(const ap::ExtensionRequest& request) {
    std::string text;
    EXPECT_EQ(ap::write_request_message({++number_, request}, text), std::nullopt);
    return text;
  }
  // Sends as client 1 and returns the finished answer, any prompt included. A null dispatcher
  // means the fixture's own.
  std::optional<std::string> send(const ap::ExtensionRequest& request,
                                  Dispatcher* dispatcher = nullptr) {
    return (dispatcher ? *dispatcher : dispatcher_).on_message(1, text_of(request));
  }

  // The payload of an Ok answer, or a test failure.
  template <class Record>
  Record ok(const std::optional<std::string>& answer) {
    // A missing answer becomes an empty text, which fails to parse and is reported below instead
    // of being dereferenced.
    const auto read = ap::read_incoming_message(answer.value_or(""));
    const auto* response = read ? std::get_if<ap::ResponseMessage>(&read.value()) : nullptr;
    const auto* json = response ? std::get_if<ap::JsonPayload>(&response->value) : nullptr;
    if (json == nullptr) {
      ADD_FAILURE() << "not Ok: " << answer.value_or("(no answer)");
      // ASSERT macros need a void function, so the failure is recorded and an empty record lets
      // the test go on.
      return {};
    }
    auto record = ap::convert_payload<Record>(json->value());
    EXPECT_TRUE(record) << record.error();
    return record ? std::move(record).value() : Record{};
  }
  std::string err(const std::string& error) const {
    return R"({"sequence_number":)" + std::to_string(number_) + R"(,"value":)" + error + "}";
  }

  // Unreadable data gives 0xFF, which differs from each full flags byte expected here (0x49, 0x4D,
  // 0x09, 0x0D).
  static std::uint8_t flags(const ap::Bytes& authenticator_data) {
    const auto data = webauthn::read_authenticator_data(authenticator_data);
    return data ? data->flags : 0xFF;
  }
  static std::uint8_t flags(const ap::PasskeyRegistrationResponse& response) {
    const auto object = webauthn::read_attestation_object(response.attestationObject);
    return object ? flags(object->authenticator_data) : 0xFF;
  }

  test_support::TemporaryDirectory directory_;
  Vault vault_{directory_ / "vault.sqlite3"};
  VaultLock lock_;
  RecordingPrompter prompter_{std::string(kPassword)};
  RequestHandler handler_{vault_, lock_, prompter_};
  EventLog events_;
  Dispatcher dispatcher_{handler_, events_, DispatcherSettings{}};
  std::uint32_t number_ = 0;
};

// Registration always asks; the password is asked for when the vault is locked or the request
// wants the user verified, and UV is set exactly when it was typed.
TEST_F(ConsentFlowTest, ARegistrationAlwaysAsksAndClaimsUvOnlyAfterThePassword) {
  struct Case {
    const char* name;
    UV uv;
    bool locked;
    bool password_asked;
  };
  // The rows share one vault and run in order: the third needs it unlocked, which the password
  // typed in the rows before it ensures. Only the last row locks it first.
  const Case cases[] = {
      {"required", UV::Required, false, true},
      {"preferred", UV::Preferred, false, true},
      {"discouraged, unlocked", UV::Discouraged, false, false},
      {"discouraged, locked", UV::Discouraged, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locked) {
      lock_.lock();
    }
    // Forgets the previous row's prompt, so that the size and front() below speak of this row
    // alone.
    prompter_.asked.clear();
    const auto registered = ok<ap::PasskeyRegistrationResponse>(send(registration(c.uv)));
    ASSERT_EQ(prompter_.asked.size(), 1u);
    const PromptRequest& asked = prompter_.asked.front();
    EXPECT_EQ(asked.kind, PromptKind::CreatePasskey);
    EXPECT_EQ(asked.rp_id, "login.example.com");
    EXPECT_EQ(asked.user_name, "alice");
    EXPECT_EQ(asked.context, "ctx-r");
    EXPECT_EQ(asked.top_left.x, 120);
    EXPECT_EQ(asked.top_left.y, 80);
    EXPECT_EQ(asked.ask_password, c.password_asked);
    EXPECT_FALSE(asked.new_password);
    EXPECT_EQ(flags(registered), 0x49 | (c.password_asked ? kUv : 0));  // UP, BE, AT
    // Holds for the locked row too: the password typed in its prompt opens the vault for later
    // requests.
    EXPECT_TRUE(lock_.unlocked());
  }
}

// A sign-in goes without a prompt only when unlocked, one credential matches and the site
// discourages user verification; UV then is 0.
TEST_F(ConsentFlowTest, AnAssertionAsksUnlessUnlockedOneMatchAndDiscouraged) {
  // The only passkey in this vault, so each sign-in below has exactly one match and the
  // verification setting and the lock alone decide whether a prompt appears.
  const auto first = ok<ap::PasskeyRegistrationResponse>(send(registration(UV::Discouraged)));
  struct Case {
    const char* name;
    UV uv;
    bool locked;
    std::vector<ap::Bytes> allowed;
    bool prompted;
    bool password_asked;
  };
  // The silent row comes first, while the vault is still unlocked from the registration above. The
  // locked row shows that a locked vault forces the password even when the site discourages
  // verification.
  const Case cases[] = {
      {"silent", UV::Discouraged, false, {}, false, false},
      {"required", UV::Required, false, {}, true, true},
      {"preferred", UV::Preferred, false, {}, true, true},
      {"locked", UV::Discouraged, true, {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locked) {
      lock_.lock();
    }
    prompter_.asked.clear();
    const auto asserted = ok<ap::PasskeyAssertionResponse>(send(assertion(c.uv, c.allowed)));
    EXPECT_EQ(asserted.credentialId, first.credentialId);
    EXPECT_EQ(prompter_.asked.size(), c.prompted ? 1u : 0u);
    if (c.prompted) {
      EXPECT_EQ(prompter_.asked.front().kind, PromptKind::SignIn);
      EXPECT_EQ(prompter_.asked.front().ask_password, c.password_asked);
      EXPECT_TRUE(prompter_.asked.front().accounts.empty()) << "one credential: nothing to choose";
    }
    // UP and BE, without the AT bit of a registration, since an assertion carries no attested
    // credential: 0x09 when no password was asked for, 0x0D when it was.
    EXPECT_EQ(flags(asserted.authenticatorData), 0x01 | 0x08 | (c.password_asked ? kUv : 0));
  }
}

// Several matching credentials: the prompt offers their user names (stored last first), even
// when the site discourages verification, and the chosen one signs.
TEST_F(ConsentFlowTest, TheUserChoosesAmongSeveralAccounts) {
  // In order of registration: alice 0, bob 1, carol 2, the reverse of the order in which the
  // prompt offers them.
  std::vector<ap::Bytes> ids;
  for (const char* user : {"alice", "bob", "carol"}) {
    ids.push_back(ok<ap::PasskeyRegistrationResponse>(send(registration(UV::Discouraged, user)))
                      .credentialId);
  }
  prompter_.asked.clear();
  // A scripted answer is approval, typed password and index of the chosen account, counted from
  // zero. Index 1 is bob in either order, so the order itself is checked by the list of accounts.
  prompter_.script = {{true, std::string(kPassword), 1}};
  const auto asserted = ok<ap::PasskeyAssertionResponse>(send(assertion(UV::Discouraged)));
  ASSERT_EQ(prompter_.asked.size(), 1u);
  EXPECT_EQ(prompter_.asked.front().accounts, (std::vector<std::string>{"carol", "bob", "alice"}));
  EXPECT_FALSE(prompter_.asked.front().ask_password);
  EXPECT_EQ(asserted.credentialId, ids[1]) << "bob, the second offered";
  // The script supplies the right password, but the prompt did not ask for it, so it must not
  // count as verification.
  EXPECT_EQ(flags(asserted.authenticatorData) & kUv, 0);

  // Index 3 is one past the last of three accounts. The message counts from one, hence "account 4
  // of 3".
  prompter_.script = {{true, std::string(kPassword), 3}};
  const auto out_of_range = send(assertion(UV::Discouraged));
  EXPECT_EQ(out_of_range, err(R"({"Err":{"Internal":"The prompt chose account 4 of 3"}})"));
}

// No, no display, wrong passwords: answered as refused, with nothing stored.
TEST_F(ConsentFlowTest, RefusalsLeaveTheVaultAsItWas) {
  prompter_.script = {{false, "", 0}};
  const auto refused = send(registration(UV::Required));
  EXPECT_EQ(refused, err(kCancelled));
  EXPECT_EQ(vault_.size(), 0u);

  // One wrong password and then the right one: the same request prompts again, showing the error,
  // and still succeeds with UV set.
  prompter_.script = {{true, "not the password", 0}, {true, std::string(kPassword), 0}};
  prompter_.asked.clear();
  lock_.lock();
  const auto registered = ok<ap::PasskeyRegistrationResponse>(send(registration(UV::Required)));
  ASSERT_EQ(prompter_.asked.size(), 2u) << "asked again after the wrong one";
  EXPECT_EQ(prompter_.asked[1].error, "The master password is wrong.");
  EXPECT_EQ(flags(registered) & kUv, kUv);

  // The wrong password is given at every prompt. After the third the request fails, and the vault
  // stays locked.
  prompter_.script = {{true, "not the password", 0}};
  prompter_.asked.clear();
  lock_.lock();
  const auto wrong = send(assertion(UV::Required));
  EXPECT_EQ(wrong, err(R"({"Err":{"Internal":"The master password is wrong."}})"));
  EXPECT_EQ(prompter_.asked.size(), 3u);
  EXPECT_FALSE(lock_.unlocked());

  // Shares the vault and the lock with the fixture and differs only in its prompter, so the
  // refusal comes from the missing display and not from the state of the vault.
  NoPrompter none;
  RequestHandler headless(vault_, lock_, none);
  Dispatcher without_display(headless, events_, DispatcherSettings{});
  const auto headless_answer = send(registration(UV::Discouraged), &without_display);
  EXPECT_EQ(headless_answer,
            err(R"({"Err":{"Internal":"The desktop cannot ask the user: no prompt can be )"
                R"(shown (no display)."}})"));
  EXPECT_EQ(vault_.size(), 1u);
  // Also unlocks the vault, which the wrong passwords above left locked. Without this the sign-in
  // below would need a prompt and fail.
  EXPECT_EQ(check_password(vault_, lock_, bytes(kPassword)), PasswordCheck::Verified);
  EXPECT_TRUE(ok<ap::PasskeyAssertionResponse>(send(assertion(UV::Discouraged), &without_display))
                  .credentialId == registered.credentialId)
      << "what needs no prompt is served without a display";
}

// A vault without a master password asks for a new one in the first request's prompt.
TEST(ConsentFlowSetUp, TheFirstRequestSetsTheVaultUp) {
  // Built by hand because the fixture's constructor already sets a master password.
  test_support::TemporaryDirectory directory;
  Vault vault(directory / "vault.sqlite3");
  VaultLock lock;
  RecordingPrompter prompter{"short"};
  // The first password has 5 characters and is turned down, the second has 22 and becomes the
  // master password.
  prompter.script = {{true, "short", 0}, {true, "a long enough password", 0}};
  RequestHandler handler(vault, lock, prompter);
  EventLog events;
  Dispatcher dispatcher(handler, events, DispatcherSettings{});
  std::string text;
  ASSERT_EQ(ap::write_request_message({1, registration(UV::Discouraged)}, text), std::nullopt);
  const auto answer = dispatcher.on_message(1, text);
  ASSERT_TRUE(answer && answer->find(R"("Ok")") != std::string::npos) << answer.value_or("");
  ASSERT_EQ(prompter.asked.size(), 2u);
  EXPECT_TRUE(prompter.asked[0].new_password && prompter.asked[0].ask_password);
  EXPECT_EQ(prompter.asked[1].error, "The password is shorter than 8 characters.");
  EXPECT_TRUE(vault.key_wrap());
  // Locked first, so that the check has to open the vault with the new password rather than find
  // it open.
  lock.lock();
  EXPECT_EQ(check_password(vault, lock, bytes("a long enough password")), PasswordCheck::Verified);
}

// A cancel before the work begins, while the prompt is open, and after the registration was
// stored and answered: the prompt hears of it, and no passkey of the request stays.
TEST_F(ConsentFlowTest, ACancelRacingTheAnswerLeavesNoPasskey) {
  // receive only accepts the message and hands back the vault work as a function. Running that
  // function by hand lets the test place the cancel at an exact moment, here between acceptance
  // and start.
  Reply early = dispatcher_.receive(1, text_of(registration(UV::Discouraged, "early", "c1")));
  dispatcher_.receive(1, text_of(ap::CancelRequest{"c1"}));
  prompter_.asked.clear();
  EXPECT_NE(early.vault_work()->find("The user cancelled the request."), std::string::npos);
  EXPECT_TRUE(prompter_.asked.empty()) << "asked for a request cancelled before it began";

  // Runs inside the prompt, on the thread doing the vault work, so the dispatcher has to accept a
  // message while one of its own prompts is open. Nothing is stored yet, so this cancel brings no
  // vault work of its own.
  prompter_.while_open = [&](const PromptRequest& request) {
    Reply cancel = dispatcher_.receive(1, text_of(ap::CancelRequest{request.context}));
    EXPECT_FALSE(cancel.vault_work);
  };
  Reply during = dispatcher_.receive(1, text_of(registration(UV::Discouraged, "during", "c2")));
  EXPECT_NE(during.vault_work()->find("The user cancelled the request."), std::string::npos);
  EXPECT_EQ(prompter_.cancelled, (std::vector<std::string>{"c2"}));
  // Left in place, it would cancel the next registration as well.
  prompter_.while_open = nullptr;
  EXPECT_EQ(vault_.size(), 0u) << "stored although cancelled while the prompt was open";

  const auto kept = ok<ap::PasskeyRegistrationResponse>(
      dispatcher_.receive(1, text_of(registration(UV::Discouraged, "kept", "c3"))).vault_work());
  EXPECT_EQ(vault_.size(), 1u);
  // A context counts only together with its client: client 2 naming "c3" must not touch the
  // passkey of client 1.
  Reply another = dispatcher_.receive(2, text_of(ap::CancelRequest{"c3"}));
  EXPECT_FALSE(another.vault_work) << "another client's cancel";
  Reply late = dispatcher_.receive(1, text_of(ap::CancelRequest{"c3"}));
  // The passkey is already stored, so this cancel has vault work: removing it. That work returns
  // no answer to send.
  ASSERT_TRUE(late.vault_work);
  EXPECT_EQ(late.vault_work(), std::nullopt);
  EXPECT_EQ(vault_.size(), 0u) << "a passkey whose answer the client dropped stayed";
  // The first late cancel used up the request, so repeating it finds nothing to undo.
  EXPECT_FALSE(dispatcher_.receive(1, text_of(ap::CancelRequest{"c3"})).vault_work);
  (void)kept;
}

// Stopping ends the prompts open then, and a request whose work had not begun yet asks nobody:
// its prompt would stay open with no one left to end it.
TEST_F(ConsentFlowTest, StoppingEndsOpenPromptsAndWorkNotBegunYet) {
  // Stops from within the open prompt, which reaches the prompter as a cancel of that request's
  // context.
  prompter_.while_open = [&](const PromptRequest&) { dispatcher_.cancel_prompts(); };
  Reply open = dispatcher_.receive(1, text_of(registration(UV::Discouraged, "open", "c1")));
  EXPECT_NE(open.vault_work()->find("The user cancelled the request."), std::string::npos);
  EXPECT_EQ(prompter_.cancelled, (std::vector<std::string>{"c1"}));
  prompter_.while_open = nullptr;
  prompter_.asked.clear();

  // Accepted before the stop but run after it, so the work itself has to notice the stop before it
  // prompts.
  Reply queued = dispatcher_.receive(1, text_of(registration(UV::Discouraged, "queued", "c2")));
  dispatcher_.cancel_prompts();
  EXPECT_NE(queued.vault_work()->find("The user cancelled the request."), std::string::npos);
  EXPECT_TRUE(prompter_.asked.empty()) << "asked for a request that began after the stop";
  EXPECT_EQ(vault_.size(), 0u);
}

}  // namespace
}  // namespace quorvalin_desktop

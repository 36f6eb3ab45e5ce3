// The provider client against a raw desktop-side peer on a real Unix socket.

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "autofill_provider/tests/provider_test_support.hpp"

namespace autofill_provider::testing {
namespace {

// The log target under which the client reports; the sink lookups below filter on it.
constexpr const char* kTarget = "autofill_provider";

using RegistrationCallback = RecordingCallback<PasskeyRegistrationResponse>;
using AssertionCallback = RecordingCallback<PasskeyAssertionResponse>;
using LockCallback = RecordingCallback<LockStatusResponse>;
using WindowCallback = RecordingCallback<WindowHandleQueryResponse>;

// Covers both halves of the early failure: the callback has its error before the call returns, and
// the failed request leaves no trace in the numbering or on the wire.
TEST(ProviderClient, RequestBeforeConnectedFailsAtOnceOnTheCallingThread) {
  // The worker connects on its own schedule, so a request right after start usually, but not
  // always, comes first; try again with a fresh client whenever the worker won the race.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Peer and client are made anew for each attempt, because a client that has connected can no
    // longer show the early failure.
    ServerPeer peer;
    auto client = IpcProviderClient::start({peer.path()});
    auto callback = std::make_shared<LockCallback>();
    client->cancel_request("ctx");  // first: if it went out, so does the request after it
    client->get_lock_status(callback);
    // The count is read without waiting. An early failure is delivered inside get_lock_status, so
    // zero calls here means that the request was accepted for sending.
    if (callback->calls() == 0) {
      continue;  // the request went out: the client was connected already
    }
    EXPECT_EQ(std::get<QuorvalinError>(callback->wait()), QuorvalinError::disconnected());

    // Nothing was sent and no number was used: the first request after connecting carries 1.
    peer.accept();
    // Accepting on the peer's side does not mean that the client has noticed yet; a request made
    // before the status changes would fail like the one above.
    ASSERT_TRUE(test_support::poll_until(
        [&] { return client->get_connection_status() == ConnectionStatus::Connected; }));
    client->get_lock_status(std::make_shared<LockCallback>());
    // If the early cancel or lock request had been queued after all, it would be read here first,
    // with number 0 or a different count.
    const SentRequest first = parse_sent(*peer.read_frame());
    EXPECT_EQ(first.sequence_number, 1u);
    EXPECT_EQ(first.tag, "lockStatus");
    return;
  }
  FAIL() << "no request ever failed before the client was connected";
}

// Seven messages go out but only five take a number: cancelRequest and nativeStatus carry 0 and
// leave the counter alone, so lockStatus is 3 although it is sent fifth. The answers then come
// back in the order 5, 3, 1, 4, 2, and each must find its own callback by number, not by arrival.
TEST_F(ConnectedClient, NumbersRequestsAndRoutesAnswersOutOfOrder) {
  auto registration = std::make_shared<RegistrationCallback>();
  auto assertion = std::make_shared<AssertionCallback>();
  auto lock = std::make_shared<LockCallback>();
  auto window = std::make_shared<WindowCallback>();
  auto silent_assertion = std::make_shared<AssertionCallback>();
  client_->prepare_passkey_registration(registration_request(), registration);
  client_->prepare_passkey_assertion({"example.com", {1}, UserVerification::Preferred, {}, {}, "c"},
                                     assertion);
  client_->cancel_request("c");
  client_->send_native_status("request-sync", "");
  client_->get_lock_status(lock);
  client_->get_window_handle(window);
  client_->prepare_passkey_assertion_without_user_interface(
      {"example.com", {1}, UserVerification::Discouraged, {}, {9}, {}, {}, {}, "d"},
      silent_assertion);

  // Listed in the order of the calls above, which must also be the order on the wire.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, "passkeyRegistration"},
      {2, "passkeyAssertion"},
      {0, "cancelRequest"},
      {0, "nativeStatus"},
      {3, "lockStatus"},
      {4, "windowHandle"},
      {5, "passkeyAssertionWithoutUserInterface"}};
  std::vector<std::string> frames;
  for (const auto& [n, tag] : expected) {
    SCOPED_TRACE(tag);
    frames.push_back(*peer_.read_frame());
    const SentRequest sent = parse_sent(frames.back());
    EXPECT_EQ(sent.sequence_number, n);
    EXPECT_EQ(sent.tag, tag);
  }
  EXPECT_EQ(frames[2], R"({"sequenceNumber":0,"request":"cancelRequest","params":"c"})");
  EXPECT_EQ(frames[4], R"({"sequenceNumber":3,"request":"lockStatus"})");

  // Each field holds a different value, so two byte strings swapped during conversion would fail
  // the comparison below.
  peer_.write_frame(
      ok_answer(5, R"({"rpId":"b","userHandle":[1],"signature":[2],)"
                   R"("clientDataHash":[3],"authenticatorData":[4],"credentialId":[5]})"));
  peer_.write_frame(ok_answer(3, kLockPayload));
  // The keys stand in another order than the members of the response, which shows that they are
  // matched by name.
  peer_.write_frame(ok_answer(1, R"({"credentialId":[2],"rpId":"a","clientDataHash":[1],)"
                                 R"("attestationObject":[3]})"));
  // The handle travels as the text "AQI=" and must reach the callback as the bytes 1 and 2, unlike
  // the other byte strings, which travel as arrays of numbers.
  peer_.write_frame(ok_answer(4, R"({"isVisible":true,"isFocused":false,"handle":"AQI="})"));
  peer_.write_frame(err_answer(2, R"("CredentialNotFound")"));

  EXPECT_EQ(std::get<PasskeyAssertionResponse>(silent_assertion->wait()),
            (PasskeyAssertionResponse{"b", {1}, {2}, {3}, {4}, {5}}));
  EXPECT_EQ(std::get<LockStatusResponse>(lock->wait()), LockStatusResponse{true});
  EXPECT_EQ(std::get<PasskeyRegistrationResponse>(registration->wait()),
            (PasskeyRegistrationResponse{"a", {1}, {2}, {3}}));
  EXPECT_EQ(std::get<WindowHandleQueryResponse>(window->wait()),
            (WindowHandleQueryResponse{true, false, {1, 2}}));
  EXPECT_EQ(std::get<QuorvalinError>(assertion->wait()), QuorvalinError::credential_not_found());

  // Read without polling, which works only while the client logs the timing of an answer before it
  // runs the callback. Logging it afterwards would make the count below a race for the last
  // answer.
  const auto timings = sink_.events();
  const std::regex timing("Time to process request: [0-9.]+(ns|µs|ms|s)");
  int timed = 0;
  for (const auto& event : timings) {
    if (event.message.rfind("Time to process request: ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(event.message, timing)) << event.message;
      EXPECT_EQ(event.level, eventlog::Level::Info);
      ++timed;
    }
  }
  // One timing for each numbered request, the one answered with an error included; messages sent
  // with number 0 get none.
  EXPECT_EQ(timed, 5);
}

// The first answer uses up the callback for number 1, so the second finds nobody. Number 0 finds
// nobody either, since no request with a callback was sent under it.
TEST_F(ConnectedClient, AnswersWithoutAWaitingCallbackAreLoggedAndDiscarded) {
  auto lock = std::make_shared<LockCallback>();
  client_->get_lock_status(lock);
  peer_.read_frame();
  peer_.write_frame(ok_answer(1, kLockPayload));
  // Carries the opposite value, so a second delivery would be visible in the result and not just
  // in the call count.
  peer_.write_frame(ok_answer(1, R"({"isUnlocked":false})"));
  peer_.write_frame(ok_answer(0, kLockPayload));
  peer_.write_frame("{\"command\":\"connected\"}");  // a repeat leaves the status alone

  // No callback marks the end of these frames, so the test waits for the log entries instead.
  ASSERT_TRUE(test_support::poll_until(
      [&] { return sink_.find(kTarget, "No callback found for sequence number").size() == 2; }));
  const auto missing = sink_.find(kTarget, "No callback found for sequence number");
  EXPECT_EQ(eventlog::field(missing[0], "sequence_number"), "1");
  EXPECT_EQ(eventlog::field(missing[1], "sequence_number"), "0");
  EXPECT_EQ(missing[0].level, eventlog::Level::Error);
  EXPECT_EQ(lock->calls(), 1u);
  EXPECT_EQ(std::get<LockStatusResponse>(lock->wait()), LockStatusResponse{true});
  EXPECT_EQ(client_->get_connection_status(), ConnectionStatus::Connected);
}

// Variants without data are accepted both as a bare string and as an object with a null value;
// Internal carries its text. The log shows the error in a debug form that escapes quotes inside
// that text.
TEST_F(ConnectedClient, ErrorAnswersReachTheCallbackUnchanged) {
  struct Case {
    const char* encoded;
    QuorvalinError expected;
    const char* logged;
  };
  const Case cases[] = {
      {R"("Disconnected")", QuorvalinError::disconnected(), "Disconnected"},
      {R"({"Disconnected":null})", QuorvalinError::disconnected(), "Disconnected"},
      {R"("ExcludedCredentialMatched")", QuorvalinError::excluded_credential_matched(),
       "ExcludedCredentialMatched"},
      {R"({"CredentialNotFound":null})", QuorvalinError::credential_not_found(),
       "CredentialNotFound"},
      {R"({"Internal":"vault \"locked\""})", QuorvalinError::internal("vault \"locked\""),
       R"(Internal("vault \"locked\""))"},
  };
  // Counts the requests so far. It serves as the expected sequence number and, with one error
  // logged per request, as the expected number of log entries.
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    auto callback = std::make_shared<RegistrationCallback>();
    client_->prepare_passkey_registration(registration_request(), callback);
    ASSERT_EQ(parse_sent(*peer_.read_frame()).sequence_number, ++n);
    peer_.write_frame(err_answer(n, c.encoded));
    EXPECT_EQ(std::get<QuorvalinError>(callback->wait()), c.expected);
    const auto logged = sink_.find(kTarget, "Error processing message");
    ASSERT_EQ(logged.size(), n);
    EXPECT_EQ(eventlog::field(logged.back(), "error"), c.logged);
  }
}

TEST_F(ConnectedClient, UnreadableTextsAreLoggedAndUnconvertiblePayloadsEndTheirRequest) {
  // The negative sequence number makes the whole text unreadable, so it can be tied to no request
  // and is only logged.
  const std::string garbage = R"({"sequence_number":-1,"value":{"Ok":1}})";
  peer_.write_frame(garbage);
  const auto unreadable = sink_.wait_for(kTarget, "Error deserializing message");
  ASSERT_TRUE(unreadable);
  // The expected reason comes from the reader itself, so the test checks that it is passed on and
  // does not repeat its wording.
  EXPECT_EQ(eventlog::field(*unreadable, "error"), read_incoming_message(garbage).error());
  EXPECT_EQ(eventlog::field(*unreadable, "message"), garbage);
  EXPECT_FALSE(eventlog::field(*unreadable, "length"));  // a short text is logged whole

  auto lock = std::make_shared<LockCallback>();
  std::weak_ptr<LockCallback> watched = lock;
  client_->get_lock_status(lock);
  peer_.read_frame();
  const std::string bad_payload = R"({"isUnlocked":3})";
  peer_.write_frame(ok_answer(1, bad_payload));
  // Parses the same payload and converts it directly, to learn the reason the client should report
  // to the callback and to the log.
  rapidjson::GenericDocument<rapidjson::UTF8<>, JsonPoolAllocator, JsonAllocator> payload;
  payload.Parse(bad_payload.c_str());
  const std::string conversion_error = convert_payload<LockStatusResponse>(payload).error();
  EXPECT_EQ(std::get<QuorvalinError>(lock->wait()),
            QuorvalinError::internal("Error deserializing message: " + conversion_error));
  // Drops the test's own reference. The worker may still hold one for a moment after wait()
  // returns, hence the polling.
  lock.reset();
  ASSERT_TRUE(
      test_support::poll_until([&] { return watched.expired(); }));  // the core let go of it

  // The first entry is the unreadable text, the second the failed conversion, which logs its
  // reason without a copy of the message.
  const auto logged = sink_.find(kTarget, "Error deserializing message");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(eventlog::field(logged[1], "error"), conversion_error);
  EXPECT_FALSE(eventlog::field(logged[1], "message"));
  EXPECT_EQ(client_->get_connection_status(), ConnectionStatus::Connected);
}

// Whatever keeps an answer's payload from converting, the request ends with the reason; left
// uncalled, its caller would wait for its own time limit.
TEST_F(ConnectedClient, EveryAnswerThatDoesNotConvertEndsItsRequestWithTheReason) {
  // The valid remainder of a registration payload, with its closing brace, so that rpId is the
  // only fault in the cases that use it.
  const std::string rest = R"("clientDataHash":[1],"credentialId":[2],"attestationObject":[3]})";
  const struct {
    std::string payload;
    std::string error;
  } cases[] = {
      {R"({"isUnlocked":true})", "missing field `rpId`"},  // the answer to another request
      {R"({"rpId":"a","clientDataHash":[],"credentialId":[256],"attestationObject":[]})",
       "invalid field `credentialId[0]`: expected an integer from 0 to 255"},
      {R"({"rpId":"\uDF0c",)" + rest, "invalid field `rpId`: lone surrogate in string"},
      {R"({"rpId":"\uD800",)" + rest, "invalid field `rpId`: lone surrogate in string"},
      {"[]", "invalid payload: expected an object"},
  };
  std::uint32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto callback = std::make_shared<RegistrationCallback>();
    client_->prepare_passkey_registration(registration_request(), callback);
    ASSERT_EQ(parse_sent(*peer_.read_frame()).sequence_number, ++n);
    peer_.write_frame(ok_answer(n, c.payload));
    EXPECT_EQ(std::get<QuorvalinError>(callback->wait()),
              QuorvalinError::internal("Error deserializing message: " + c.error));
    EXPECT_EQ(callback->calls(), 1u);
  }
  EXPECT_EQ(client_->get_connection_status(), ConnectionStatus::Connected);
}

// A text refused whole only for an ill-formed string still names the request it answers: that
// request ends with the reader's reason instead of waiting for its caller's time limit.
TEST_F(ConnectedClient, AnAnswerRefusedForItsTextStillEndsItsRequest) {
  const std::string ok_rest = R"("credentialId":[2],"attestationObject":[3]}})";
  // The bad string sits in the error text, in an unrelated note, and in a key after a complete Ok
  // value. In the third frame the Err itself is well formed, yet the callback gets the reader's
  // reason and not CredentialNotFound, because the text was refused as a whole.
  const std::string frames[] = {
      err_answer(1, R"({"Internal":"\uDC00"})"),
      err_answer(2, R"({"Internal":"vault \uD800 locked"})"),
      R"({"sequence_number":3,"note":"\uDF0c","value":{"Err":"CredentialNotFound"}})",
      R"({"sequence_number":4,"value":{"Ok":{"rpId":"a","clientDataHash":[1],)" + ok_rest +
          R"(,"\uDC00":0})",
  };
  std::uint32_t n = 0;
  for (const std::string& frame : frames) {
    SCOPED_TRACE(frame);
    auto callback = std::make_shared<RegistrationCallback>();
    client_->prepare_passkey_registration(registration_request(), callback);
    ASSERT_EQ(parse_sent(*peer_.read_frame()).sequence_number, ++n);
    peer_.write_frame(frame);
    const std::string reader_error = read_incoming_message(frame).error();
    EXPECT_EQ(std::get<QuorvalinError>(callback->wait()),
              QuorvalinError::internal("Error deserializing message: " + reader_error));
    EXPECT_EQ(callback->calls(), 1u);
    const auto logged = sink_.find(kTarget, "Error deserializing message");
    // The count is exact: each refused text is logged once, before its callback runs.
    ASSERT_EQ(logged.size(), n);
    EXPECT_EQ(eventlog::field(logged.back(), "error"), reader_error);
    EXPECT_EQ(eventlog::field(logged.back(), "message"), frame);
  }

  // Named, but nobody waits for it.
  peer_.write_frame(err_answer(99, R"({"Internal":"\uDC00"})"));
  const auto unclaimed = sink_.wait_for(kTarget, "No callback found for sequence number");
  ASSERT_TRUE(unclaimed);
  EXPECT_EQ(eventlog::field(*unclaimed, "sequence_number"), "99");

  // A text that is no answer even with its strings taken as they are names no request: the
  // request waits on, and its own answer still completes it.
  auto lock = std::make_shared<LockCallback>();
  client_->get_lock_status(lock);
  ASSERT_EQ(parse_sent(*peer_.read_frame()).sequence_number, ++n);
  // Taken as a baseline, so that the check below depends only on the two frames written next.
  const std::size_t refused = sink_.find(kTarget, "Error deserializing message").size();
  // Both frames carry the number of the waiting request, but one names an unknown error and the
  // other has neither Ok nor Err, so they do not have the form of an answer.
  for (const std::string& unnamed :
       {err_answer(n, R"("\uDC00")"),
        R"({"sequence_number":)" + std::to_string(n) + R"(,"value":{"\uDC00":1}})"}) {
    peer_.write_frame(unnamed);
  }
  ASSERT_TRUE(test_support::poll_until(
      [&] { return sink_.find(kTarget, "Error deserializing message").size() == refused + 2; }));
  // Checked only after both refusals are in the log, when the client has dealt with the frames; an
  // earlier look would prove nothing.
  EXPECT_EQ(lock->calls(), 0u);
  peer_.write_frame(ok_answer(n, kLockPayload));
  EXPECT_TRUE(std::get<LockStatusResponse>(lock->wait()).isUnlocked);
  EXPECT_EQ(client_->get_connection_status(), ConnectionStatus::Connected);
}

TEST_F(ConnectedClient, PeerClosingLeavesWaitingCallbacksUncalled) {
  auto first = std::make_shared<RegistrationCallback>();
  auto second = std::make_shared<LockCallback>();
  client_->prepare_passkey_registration(registration_request(), first);
  client_->get_lock_status(second);
  // Reading both frames makes sure that the requests really went out, so their callbacks are
  // waiting for answers when the connection closes.
  peer_.read_frame();
  peer_.read_frame();
  peer_.close_connection();

  ASSERT_TRUE(test_support::poll_until(
      [&] { return client_->get_connection_status() == ConnectionStatus::Disconnected; }));
  ASSERT_TRUE(sink_.wait_for(kTarget, "Disconnected from server"));
  EXPECT_EQ(first->calls(), 0u);
  EXPECT_EQ(second->calls(), 0u);

  // Disconnected is final: later requests fail at once.
  auto late = std::make_shared<LockCallback>();
  client_->get_lock_status(late);
  EXPECT_EQ(std::get<QuorvalinError>(late->wait()), QuorvalinError::disconnected());

  std::weak_ptr<RegistrationCallback> watched = first;
  first.reset();
  // Releasing the client must let go of the callback by the time this returns, so the next line
  // checks without polling.
  client_.reset();
  EXPECT_TRUE(watched.expired());
}

TEST_F(ConnectedClient, ReleasingTheClientReleasesWaitingCallbacksUncalled) {
  auto callback = std::make_shared<RegistrationCallback>();
  std::weak_ptr<RegistrationCallback> watched = callback;
  client_->prepare_passkey_registration(registration_request(), callback);
  peer_.read_frame();
  client_.reset();  // waits for the worker to end

  // An empty result here means end of stream, not a pending frame.
  EXPECT_FALSE(peer_.read_frame());  // the connection is closed
  EXPECT_EQ(callback->calls(), 0u);
  EXPECT_EQ(callback.use_count(), 1);  // nothing else holds it any more
  callback.reset();
  EXPECT_TRUE(watched.expired());
}

// The last reference goes from inside a callback, on the worker thread itself.
class ReleasingCallback final : public ResultCallback<LockStatusResponse> {
 public:
  // Client and callback refer to each other while the request waits; on_complete breaks that
  // cycle, so the answer has to arrive for either to be freed.
  std::shared_ptr<IpcProviderClient> client;
  test_support::Signal released;
  void on_complete(LockStatusResponse) override {
    // Destroys the client on its own worker thread. A thread cannot join itself, so this path has
    // to end the worker in another way than a release from outside does.
    client.reset();
    // Raised after the reset, so the test learns that the release returned and did not hang.
    released.raise();
  }
  // Does nothing, so an error instead of an answer shows up as a failed wait for the signal.
  void on_error(QuorvalinError) override {}
};

TEST_F(ConnectedClient, LastReleaseOnTheWorkerThreadEndsTheWorker) {
  auto callback = std::make_shared<ReleasingCallback>();
  // Moved rather than copied: a reference left in the fixture would keep the client alive, and the
  // release in the callback would not be the last.
  callback->client = std::move(client_);
  callback->client->get_lock_status(callback);
  peer_.read_frame();
  peer_.write_frame(ok_answer(1, kLockPayload));
  ASSERT_TRUE(callback->released.wait());
  EXPECT_FALSE(peer_.read_frame());  // the worker closed the connection on its way out
  ASSERT_TRUE(sink_.wait_for(kTarget, "Disconnected from server"));
}

TEST(ProviderClient, NoEndpointGoesFromConnectingToDisconnected) {
  eventlog::CaptureSink sink;
  // Must be in place before the client starts, because the worker may log its failure straight
  // away.
  eventlog::ScopedCapture capture(sink);
  ServerPeer peer;
  const std::string missing = peer.missing_path();
  auto client = IpcProviderClient::start({missing});
  EXPECT_FALSE(client->is_available());
  ASSERT_TRUE(test_support::poll_until(
      [&] { return client->get_connection_status() == ConnectionStatus::Disconnected; }));
  EXPECT_TRUE(sink.find(kTarget, "Connected to server").empty());

  // Read once without polling, which relies on the failure being logged before the status turns to
  // Disconnected.
  const auto events = sink.events();
  const std::string prefix = "Failed to connect to autofill IPC server: ";
  auto failed = std::find_if(events.begin(), events.end(),
                             [&](const auto& e) { return e.message.rfind(prefix, 0) == 0; });
  // Fatal, because the iterator is dereferenced below.
  ASSERT_NE(failed, events.end());
  EXPECT_EQ(failed->target, kTarget);
  EXPECT_EQ(failed->level, eventlog::Level::Error);
  // Some reason must follow the prefix, but its wording is left open.
  EXPECT_GT(failed->message.size(), prefix.size());
  EXPECT_EQ(eventlog::field(*failed, "path"), eventlog::quoted(missing));

  auto present = IpcProviderClient::start({peer.path()});
  // The peer never accepts in this test, so availability must not depend on the peer having taken
  // the connection.
  EXPECT_TRUE(present->is_available());
}

TEST_F(ConnectedClient, SendFailuresReachTheCallbackOnTheCallingThread) {
  PasskeyRegistrationRequest bad = registration_request();
  bad.rpId = "\xff\xfe";
  std::string ignored;
  // Runs the writer directly on the same request to get the innermost reason; the client wraps it
  // in two further messages.
  const std::string writer_error = *write_request_message(ExtensionRequestMessage{1, bad}, ignored);
  auto callback = std::make_shared<RegistrationCallback>();
  client_->prepare_passkey_registration(bad, callback);
  // Checked before any wait, which shows that the callback ran inside the call.
  ASSERT_EQ(callback->calls(), 1u);
  EXPECT_EQ(std::get<QuorvalinError>(callback->wait()),
            QuorvalinError::internal("Error sending message: Internal error occurred: Could not "
                                     "serialize message as JSON: " +
                                     writer_error));
  client_->cancel_request("\xff");  // dropped silently

  // The failed request used number 1; nothing reached the peer before the next one.
  client_->get_lock_status(std::make_shared<LockCallback>());
  // A request that fails in the writer keeps its number, unlike one refused for lack of a
  // connection, which uses none.
  EXPECT_EQ(parse_sent(*peer_.read_frame()).sequence_number, 2u);
}

// Number 0 is also what messages without a callback carry, so this shows that 0 is not ruled out
// when answers are routed: after the wrap it is looked up like other numbers.
TEST(ProviderClient, CounterWrapsToZeroAndZeroStillRoutes) {
  ServerPeer peer;
  // The second value sets the first sequence number, here the largest 32-bit one, so that the next
  // request wraps.
  auto client = IpcProviderClient::start({peer.path(), 4294967295u});
  peer.accept();
  ASSERT_TRUE(test_support::poll_until(
      [&] { return client->get_connection_status() == ConnectionStatus::Connected; }));
  auto last = std::make_shared<LockCallback>();
  auto wrapped = std::make_shared<LockCallback>();
  client->get_lock_status(last);
  client->get_lock_status(wrapped);
  EXPECT_EQ(parse_sent(*peer.read_frame()).sequence_number, 4294967295u);
  EXPECT_EQ(parse_sent(*peer.read_frame()).sequence_number, 0u);
  // Only the wrapped request is answered; the one numbered 4294967295 must stay waiting.
  peer.write_frame(ok_answer(0, R"({"isUnlocked":false})"));
  EXPECT_EQ(std::get<LockStatusResponse>(wrapped->wait()), LockStatusResponse{false});
  EXPECT_EQ(last->calls(), 0u);
}

}  // namespace
}  // namespace autofill_provider::testing

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/tests/messages_test_support.hpp"

namespace autofill_provider {
namespace {

// One line per message, so a table can say what each text reads as.
std::string describe(const IncomingMessage& message) {
  // A message holds one of two alternatives, and a response in turn holds either a payload or an
  // error. std::get throws on the wrong alternative, so a further kind added to either variant has
  // to be handled before the final std::get.
  if (const auto* command = std::get_if<CommandMessage>(&message)) {
    return *command == CommandMessage::Connected ? "connected" : "disconnected";
  }
  const auto& response = std::get<ResponseMessage>(message);
  const std::string head = "#" + std::to_string(response.sequenceNumber) + " ";
  // The payload is written back as JSON, so key order and repeated keys show in the text. The Err
  // side uses debug(), which quotes and escapes the string of Internal, while the other variants
  // print as bare names.
  if (const auto* payload = std::get_if<JsonPayload>(&response.value)) {
    return head + "Ok " + testing::to_json(payload->value());
  }
  return head + "Err " + std::get<QuorvalinError>(response.value).debug();
}

// Unknown keys are passed over and key order is free, but a command accepts `params` only when it
// is absent or null: with `{}` the command form fails and the text reads as response 6. A sequence
// number may use the whole unsigned 32-bit range, up to 4294967295. Error variants without data
// may be a bare string or an object holding null.
TEST(IncomingMessage, ReadsCommandsAndResponses) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"command":"connected"})", "connected"},
      {R"({"command":"disconnected"})", "disconnected"},
      {R"({"command":"connected","params":null})", "connected"},
      {R"({"params":null,"command":"disconnected","other":[1,{}]})", "disconnected"},
      {" \r\n\t{\"command\":\"connected\"}\n ", "connected"},
      // The command form is tried first, so a command that also looks like a response is one.
      {R"({"command":"connected","sequence_number":4,"value":{"Ok":1}})", "connected"},
      // A failed command form leaves the response form to try.
      {R"({"command":"restart","sequence_number":5,"value":{"Ok":[]}})", "#5 Ok []"},
      {R"({"command":"connected","params":{},"sequence_number":6,"value":{"Ok":1}})", "#6 Ok 1"},
      {R"({"sequence_number":1,"value":{"Ok":{"rpId":"a","rpId":"b"}}})",
       R"(#1 Ok {"rpId":"a","rpId":"b"})"},
      {R"({"value":{"Ok":null},"extra":true,"sequence_number":4294967295})", "#4294967295 Ok null"},
      {R"({"sequence_number":0,"value":{"Ok":"text"}})", "#0 Ok \"text\""},
      {R"({"sequence_number":1,"value":{"Err":"ExcludedCredentialMatched"}})",
       "#1 Err ExcludedCredentialMatched"},
      {R"({"sequence_number":1,"value":{"Err":{"ExcludedCredentialMatched":null}}})",
       "#1 Err ExcludedCredentialMatched"},
      {R"({"sequence_number":2,"value":{"Err":"Disconnected"}})", "#2 Err Disconnected"},
      {R"({"sequence_number":2,"value":{"Err":{"Disconnected":null}}})", "#2 Err Disconnected"},
      {R"({"sequence_number":3,"value":{"Err":"CredentialNotFound"}})",
       "#3 Err CredentialNotFound"},
      {R"({"sequence_number":3,"value":{"Err":{"CredentialNotFound":null}}})",
       "#3 Err CredentialNotFound"},
      {R"({"sequence_number":4,"value":{"Err":{"Internal":"vault \"locked\""}}})",
       R"(#4 Err Internal("vault \"locked\""))"},
      {R"({"sequence_number":4,"value":{"Err":{"Internal":""}}})", R"(#4 Err Internal(""))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto message = read_incoming_message(c.text);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(describe(message.value()), c.expected);
  }
}

// The first cases fail before either form is tried, so their errors carry a parse position or the
// plain "not a JSON object" message. An embedded NUL does not end the text: the object takes bytes
// 0 to 22, and the NUL at 23 is reported as something following the root.
TEST(IncomingMessage, RejectsTextsThatFitNeitherForm) {
  // These pieces build the two-part error: why the command form failed, then why the response form
  // failed. `no_command` fills the first part for texts without a command, and `no_sequence` the
  // second for texts without a sequence number, so a case spells out just the part under test.
  const std::string neither = "message is neither a command (";
  const std::string no_command = neither + "missing field `command`) nor a response (";
  const std::string no_sequence = ") nor a response (missing field `sequence_number`)";
  const std::string bad_value = "`value` must be an object with the single key `Ok` or `Err`)";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      // Not one JSON value.
      {"", "The document is empty. (at offset 0)"},
      {"  \n", "The document is empty. (at offset 3)"},
      {"nope", "Invalid value. (at offset 1)"},
      {R"({"command":"connected")",
       "Missing a comma or '}' after an object member. (at offset 22)"},
      {R"({"command":"connected"} {})",
       "The document root must not be followed by other values. (at offset 24)"},
      {std::string("{\"command\":\"connected\"}\0{\"x\":", 30),
       "The document root must not be followed by other values. (at offset 23)"},
      {R"({"sequence_number":NaN,"value":{"Ok":1}})", "Invalid value. (at offset 19)"},
      {"[1]", "message is not a JSON object"},
      {"\"connected\"", "message is not a JSON object"},
      // Commands.
      {"{}", no_command + "missing field `sequence_number`)"},
      {R"({"command":"reconnect"})", neither + "unknown command `reconnect`" + no_sequence},
      {R"({"command":"Connected"})", neither + "unknown command `Connected`" + no_sequence},
      // A name from the message is cut in the error text.
      {R"({"command":")" + std::string(100, 'c') + "\"}",
       neither + "unknown command `" + std::string(64, 'c') + "...`" + no_sequence},
      {R"({"command":7})", neither + "`command` must be a string" + no_sequence},
      {R"({"command":"connected","params":1})",
       neither + "`params` of a command must be null" + no_sequence},
      {R"({"command":"connected","command":"connected"})",
       neither + "duplicate field `command`" + no_sequence},
      // Sequence numbers.
      {R"({"sequence_number":-1,"value":{"Ok":1}})",
       no_command + "`sequence_number` must be an integer from 0 to 4294967295)"},
      {R"({"sequence_number":4294967296,"value":{"Ok":1}})",
       no_command + "`sequence_number` must be an integer from 0 to 4294967295)"},
      {R"({"sequence_number":1.0,"value":{"Ok":1}})",
       no_command + "`sequence_number` must be an integer from 0 to 4294967295)"},
      {R"({"sequence_number":"1","value":{"Ok":1}})",
       no_command + "`sequence_number` must be an integer from 0 to 4294967295)"},
      {R"({"sequenceNumber":1,"value":{"Ok":1}})", no_command + "missing field `sequence_number`)"},
      {R"({"sequence_number":1,"sequence_number":1,"value":{"Ok":1}})",
       no_command + "duplicate field `sequence_number`)"},
      // The outcome.
      {R"({"sequence_number":1})", no_command + "missing field `value`)"},
      {R"({"sequence_number":1,"value":{"Ok":1},"value":{"Ok":1}})",
       no_command + "duplicate field `value`)"},
      {R"({"sequence_number":1,"value":{}})", no_command + bad_value},
      {R"({"sequence_number":1,"value":{"Ok":1,"Err":"Disconnected"}})", no_command + bad_value},
      {R"({"sequence_number":1,"value":{"Ok":1,"Ok":2}})", no_command + bad_value},
      {R"({"sequence_number":1,"value":{"ok":1}})", no_command + bad_value},
      {R"({"sequence_number":1,"value":"Ok"})", no_command + bad_value},
      {R"({"sequence_number":1,"value":null})", no_command + bad_value},
      // Errors.
      {R"({"sequence_number":1,"value":{"Err":"Internal"}})",
       no_command + "error variant `Internal` must hold a string)"},
      {R"({"sequence_number":1,"value":{"Err":{"Internal":null}}})",
       no_command + "error variant `Internal` must hold a string)"},
      {R"({"sequence_number":1,"value":{"Err":{"Disconnected":"x"}}})",
       no_command + "error variant `Disconnected` must hold null)"},
      {R"({"sequence_number":1,"value":{"Err":"Timeout"}})",
       no_command + "unknown error variant `Timeout`)"},
      {R"({"sequence_number":1,"value":{"Err":"disconnected"}})",
       no_command + "unknown error variant `disconnected`)"},
      {R"({"sequence_number":1,"value":{"Err":{"Disconnected":null,"Internal":"x"}}})",
       no_command + "`Err` must be a string or an object with one key)"},
      {R"({"sequence_number":1,"value":{"Err":5}})",
       no_command + "`Err` must be a string or an object with one key)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto message = read_incoming_message(c.text);
    ASSERT_FALSE(message.ok()) << describe(message.value());
    EXPECT_EQ(message.error(), c.error);
  }
}

// An escape can decode to what is not UTF-8: a surrogate without its partner. Such a string is
// refused wherever the reader reads one; inside a success payload it is left to the payload's
// conversion, so that the request waiting for it can be told.
TEST(IncomingMessage, RefusesStringsThatDecodeToIllFormedUtf8OutsideThePayload) {
  // The offset lies just past the closing quote of the offending string, not at the escape. In the
  // first text the string opens at 11, the escape fills 12 to 17, the quote closes at 18, and 19
  // is reported.
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {R"({"command":"\uDF0c"})", "Lone surrogate in string. (at offset 19)"},
      {R"({"command":"\uD800"})", "Lone surrogate in string. (at offset 19)"},
      {R"({"command":"x\uD800\u0041"})", "Lone surrogate in string. (at offset 26)"},
      // An escaped backslash before "uD800" is text; the escape after it is the lone one.
      {R"({"command":"\\uD800\uDBFF"})", "Lone surrogate in string. (at offset 26)"},
      {R"({"clientType":"chrome","extensionId":"\uDF0c"})",
       "Lone surrogate in string. (at offset 45)"},
      {R"({"command":"connected","\uDC00":1})", "Lone surrogate in string. (at offset 31)"},
      {R"({"sequence_number":1,"value":{"\uDC00":1}})", "Lone surrogate in string. (at offset 38)"},
      {R"({"sequence_number":1,"value":{"Err":{"Internal":"\uDF0c"}}})",
       "Lone surrogate in string. (at offset 56)"},
      {R"({"sequence_number":1,"value":{"Ok":1,"Err":"\uDF0c"}})",
       "Lone surrogate in string. (at offset 51)"},
      {"{\"command\":\"\xFF\"}", "Invalid encoding in string. (at offset 14)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const auto message = read_incoming_message(c.text);
    ASSERT_FALSE(message.ok()) << describe(message.value());
    EXPECT_EQ(message.error(), c.error);
  }

  // Expected strings are raw bytes. The pair D83D DE00 joins to U+1F600 and becomes four bytes,
  // while the lone DF0C keeps its value in three-byte form, ED BC 8C, which is not valid UTF-8.
  // D800 and DBFF alike come back as ED BF BF, the form of DFFF. The last text passes because the
  // command form wins and the bad string sits under Ok.
  const struct {
    std::string text;
    std::string expected;
  } read[] = {
      {R"({"sequence_number":1,"value":{"Ok":"\uD83D\uDE00 \u00E9"}})",
       "#1 Ok \"\xF0\x9F\x98\x80 \xC3\xA9\""},
      {R"({"sequence_number":2,"value":{"Ok":{"rpId":"\uDF0c"}}})",
       "#2 Ok {\"rpId\":\"\xED\xBC\x8C\"}"},
      // A lone high surrogate reads as a lone low one, which the payload reader refuses alike.
      {R"({"sequence_number":3,"value":{"Ok":{"rpId":["\uD800"]}}})",
       "#3 Ok {\"rpId\":[\"\xED\xBF\xBF\"]}"},
      // ... while a pair in the same text still reads as its one character.
      {R"({"sequence_number":4,"value":{"Ok":["\uD83D\uDE00","\uDBFF"]}})",
       "#4 Ok [\"\xF0\x9F\x98\x80\",\"\xED\xBF\xBF\"]"},
      {R"({"command":"connected","value":{"Ok":"\uDF0c"}})", "connected"},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    const auto message = read_incoming_message(c.text);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(describe(message.value()), c.expected);
  }
}

// A text refused only for an ill-formed string may still be an answer in every other respect; the
// reader then names the request it answers, so that the request can be ended.
TEST(IncomingMessage, ATextRefusedForItsStringsAloneNamesTheRequestItAnswers) {
  // A request is named only when the text would read as a response with its strings left as they
  // are. Internal takes arbitrary text, so it qualifies; an Err that is itself the bad string
  // names no known variant, and a bad key under `value` is neither Ok nor Err. Depth still counts
  // too: the 200 nested brackets exceed the limit of 128 levels.
  const struct {
    std::string text;
    std::optional<std::uint32_t> answered;
  } cases[] = {
      {R"({"sequence_number":1,"value":{"Err":{"Internal":"\uDC00"}}})", 1},
      // A lone high surrogate takes the second parse.
      {R"({"value":{"Err":{"Internal":"x\uD800"}},"sequence_number":4294967295})", 4294967295u},
      {"{\"sequence_number\":2,\"value\":{\"Err\":{\"Internal\":\"\xFF\"}}}", 2},
      {R"({"sequence_number":3,"\uDC00":1,"value":{"Ok":{}}})", 3},
      {R"({"sequence_number":0,"note":"\uDC00","value":{"Err":"Disconnected"}})", 0},
      // No answer even with its strings taken as they stand.
      {R"({"sequence_number":1,"value":{"Err":"\uDC00"}})", std::nullopt},
      {R"({"sequence_number":1,"value":{"\uDC00":1}})", std::nullopt},
      {R"({"sequence_number":-1,"value":{"Err":{"Internal":"\uDC00"}}})", std::nullopt},
      {R"({"sequence_number":1,"value":{"Err":{"Internal":"\uDC00"}})", std::nullopt},
      {R"({"sequence_number":1,"value":{"Err":{"Internal":"\uDC00"}}} 1)", std::nullopt},
      {R"({"sequence_number":1,"value":{"Err":{"Internal":"\uDC00"}},"x":[)" +
           std::string(200, '[') + std::string(200, ']') + "]}",
       std::nullopt},
      // The command form is tried first.
      {R"({"command":"connected","sequence_number":1,"value":{"Err":{"Internal":"\uDC00"}}})",
       std::nullopt},
      // Refused for another reason, or not refused at all.
      {R"({"sequence_number":1,"value":{"Err":"Timeout"}})", std::nullopt},
      {R"({"sequence_number":1,"value":{"Ok":{"rpId":"\uDC00"}}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The stale value shows that the reader clears the output when it names no request; one that
    // wrote it only on a match would leave 77.
    std::optional<std::uint32_t> answered = 77;  // left over from an earlier text
    const auto message = read_incoming_message(c.text, &answered);
    EXPECT_EQ(answered, c.answered);
    if (c.answered) {
      ASSERT_FALSE(message.ok());
      // Asking for the sequence number must not change the error text.
      EXPECT_EQ(message.error(), read_incoming_message(c.text).error());
    }
  }
}

TEST(IncomingMessage, RefusesNestingDeepEnoughToExhaustTheStack) {
  const std::string head = R"({"sequence_number":1,"value":{"Ok":)";  // two levels already open
  // The brackets add to the two objects opened by `head`: 126 + 2 = 128 levels is the deepest
  // accepted, and 127 + 2 = 129 is the first refused.
  const auto nested = [&](std::size_t depth) {
    return head + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  EXPECT_TRUE(read_incoming_message(nested(126)).ok());
  // Brackets inside strings, escaped quotes included, do not count.
  EXPECT_TRUE(read_incoming_message(head + "[\"\\\"" + std::string(1000, '[') + "\"]}}").ok());

  // The bracket that goes too deep is the 127th after `head`, at index head.size() + 126, hence
  // the 127 in the reported position.
  const std::string too_deep = "Nesting deeper than 128 levels. (at offset " +
                               std::to_string(head.size() + 127) + ")";  // just past the bracket
  for (const std::size_t depth : {127u, 1'000'000u}) {  // a full frame holds about a million
    SCOPED_TRACE(depth);
    const auto message = read_incoming_message(nested(depth));
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(), too_deep);
  }
  // The limit is hit at the same bracket whether or not the text ever closes, so a million open
  // brackets give the depth error rather than one about a missing end.
  const auto unclosed = read_incoming_message(head + std::string(1'000'000, '['));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error(), too_deep);
}

// One pass reads the envelope and leaves the payload to its reader: what a text that answers a
// request ends as, whichever of its parts holds the fault. `answered` is the request such a
// refused text still ends (the receive loop ends it with the error); a text refused for what it
// is, too deep for one, is logged alone and its request waits.
TEST(IncomingMessage, AnAnswersFaultsEndItByWhereTheyLie) {
  const std::string head = R"({"sequence_number":5,"value":{"Ok":)";
  const std::string deep_objects = head + [] {
    std::string open;
    for (int i = 0; i < 127; ++i) {
      open += R"({"a":)";
    }
    return open;
  }();
  const std::string ill_formed_note = R"({"sequence_number":3,"value":{"Ok":{"rpId":"\uD800"}},)"
                                      R"("note":"\uDC00"})";
  const struct {
    std::string text;
    std::string error;
    std::optional<std::uint32_t> answered;
  } cases[] = {
      {deep_objects + "1",
       "Nesting deeper than 128 levels. (at offset " + std::to_string(head.size() + 126 * 5 + 1) +
           ")",
       std::nullopt},
      // The payload's own fault is its reader's; one after it is the envelope's and names the
      // request.
      {ill_formed_note,
       "Lone surrogate in string. (at offset " + std::to_string(ill_formed_note.size() - 1) + ")",
       3},
      {R"({"sequence_number":4,"value":{"Ok":"\uDC00"},"value":{"Ok":1}})",
       "message is neither a command (missing field `command`) nor a response (duplicate field "
       "`value`)",
       std::nullopt},
      // A string that is no text before the text breaks off: refused for the string, unanswered.
      {R"({"sequence_number":6,"note":"\uDC00","value":{"Ok":1})",
       "Lone surrogate in string. (at offset 36)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    std::optional<std::uint32_t> answered;
    const auto message = read_incoming_message(c.text, &answered);
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(), c.error);
    EXPECT_EQ(answered, c.answered);
  }

  // The payload keeps a member given twice and its reader takes the last; a string in it that is
  // no text, raw bytes included, fails only its conversion.
  const struct {
    std::string text;
    std::optional<std::string> conversion_error;  // nullopt: reads as unlocked
  } payloads[] = {
      {R"({"sequence_number":7,"value":{"Ok":{"isUnlocked":false,"isUnlocked":true}}})",
       std::nullopt},
      {R"({"sequence_number":7,"value":{"Ok":{"isUnlocked":true,"isUnlocked":1}}})",
       "invalid field `isUnlocked`: expected a boolean"},
  };
  for (const auto& c : payloads) {
    SCOPED_TRACE(c.text);
    const auto message = read_incoming_message(c.text);
    ASSERT_TRUE(message.ok()) << message.error();
    const auto& response = std::get<ResponseMessage>(message.value());
    EXPECT_EQ(response.sequenceNumber, 7u);
    const auto record =
        convert_payload<LockStatusResponse>(std::get<JsonPayload>(response.value).value());
    if (c.conversion_error) {
      ASSERT_FALSE(record.ok());
      EXPECT_EQ(record.error(), *c.conversion_error);
    } else {
      ASSERT_TRUE(record.ok()) << record.error();
      EXPECT_TRUE(record.value().isUnlocked);
    }
  }
  const auto raw = read_incoming_message(
      "{\"sequence_number\":8,\"value\":{\"Ok\":{\"rpId\":\"\xC3\",\"clientDataHash\":[],"
      "\"credentialId\":[],\"attestationObject\":[]}}}");
  ASSERT_TRUE(raw.ok()) << raw.error();
  const auto& raw_payload = std::get<JsonPayload>(std::get<ResponseMessage>(raw.value()).value);
  EXPECT_EQ(convert_payload<PasskeyRegistrationResponse>(raw_payload.value()).error(),
            "invalid field `rpId`: invalid encoding in string");
}

TEST(IncomingMessage, PayloadOutlivesTheTextAndStaysPutWhenMoved) {
  std::string text = R"({"sequence_number":7,"value":{"Ok":{"rpId":"example.com","list":[1,2]}}})";
  auto message = read_incoming_message(text);
  ASSERT_TRUE(message.ok()) << message.error();
  // The length stays the same, so the characters are overwritten in place, and a payload still
  // pointing into the text would read back as x's.
  text.assign(text.size(), 'x');  // the payload must own its strings
  // The address is taken before the value is moved out of the result, the message and the
  // response. It must be unchanged afterwards, so that a reference to the value stays good while
  // the payload changes hands.
  const JsonValue* before =
      &std::get<JsonPayload>(std::get<ResponseMessage>(message.value()).value).value();

  IncomingMessage moved = std::move(message).value();
  ResponseMessage response = std::get<ResponseMessage>(std::move(moved));
  JsonPayload payload = std::get<JsonPayload>(std::move(response.value));
  EXPECT_EQ(&payload.value(), before);
  EXPECT_EQ(testing::to_json(payload.value()), R"({"rpId":"example.com","list":[1,2]})");
  // A default-constructed payload still has a value to refer to, and it reads as null.
  EXPECT_TRUE(JsonPayload().value().IsNull());
}

}  // namespace
}  // namespace autofill_provider

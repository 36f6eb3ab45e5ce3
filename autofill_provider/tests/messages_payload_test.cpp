/*
 * Converts JSON payloads into typed records with convert_payload and checks the fields or the
 * error that results. Response records are read from literal texts; request records are first
 * written by write_request_message and then read back, which ties writer and reader to one format.
 * Errors name the failing field by its path, down to an array index or nested member. A repeated
 * key counts by its last value, and unknown keys are ignored.
 */
#include <string>

#include <gtest/gtest.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "autofill_provider/tests/messages_test_support.hpp"

namespace autofill_provider {
namespace {

using testing::parse_json;

template <class Record>
ReadResult<Record> convert(const std::string& text) {
  // The parsed document is a temporary that ends with this statement, so the returned record has
  // to own its strings and bytes.
  return convert_payload<Record>(parse_json(text));
}

TEST(PayloadConversion, ReadsEveryResponseRecord) {
  // Keys in another order, extra keys and a duplicated key (the last counts) read the same.
  const PasskeyRegistrationResponse registration{"example.com", {1, 2}, {255}, {}};
  // In the third text the first credentialId is a string where an array is due, yet the conversion
  // succeeds: a value that a later duplicate replaces is not checked.
  for (const std::string text : {
           R"({"rpId":"example.com","clientDataHash":[1,2],"credentialId":[255],)"
           R"("attestationObject":[]})",
           R"({"attestationObject":[],"credentialId":[255],"clientDataHash":[1,2],)"
           R"("rpId":"example.com","extra":{"nested":[true]}})",
           R"({"rpId":"other","clientDataHash":[1,2],"credentialId":"not bytes",)"
           R"("attestationObject":[],"rpId":"example.com","credentialId":[255]})",
       }) {
    SCOPED_TRACE(text);
    const auto record = convert<PasskeyRegistrationResponse>(text);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record.value(), registration);
  }

  // The byte fields get distinct values because a mix-up between two of them would still compile.
  const auto assertion = convert<PasskeyAssertionResponse>(
      R"({"rpId":"example.com","userHandle":[9],"signature":[48,69],"clientDataHash":[0],)"
      R"("authenticatorData":[73,150],"credentialId":[1]})");
  ASSERT_TRUE(assertion.ok()) << assertion.error();
  EXPECT_EQ(assertion.value(),
            (PasskeyAssertionResponse{"example.com", {9}, {48, 69}, {0}, {73, 150}, {1}}));

  const auto lock = convert<LockStatusResponse>(R"({"isUnlocked":true})");
  ASSERT_TRUE(lock.ok()) << lock.error();
  EXPECT_TRUE(lock.value().isUnlocked);
}

// The handle is base64 text, while the byte fields of the passkey responses are arrays of
// integers. "+/8" holds 18 bits, of which 16 become fb and ff and the last two are zero.
TEST(PayloadConversion, ReadsTheWindowHandleAsBase64) {
  const struct {
    const char* handle;
    Bytes expected;
  } cases[] = {
      {"", {}},      {"AQID", {1, 2, 3}}, {"+/8=", {0xfb, 0xff}}, {"+/8", {0xfb, 0xff}},
      {"AA==", {0}}, {"AA", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    const auto record = convert<WindowHandleQueryResponse>(
        std::string(R"({"isVisible":true,"isFocused":false,"handle":")") + c.handle + "\"}");
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record.value(), (WindowHandleQueryResponse{true, false, c.expected}));
  }
}

TEST(PayloadConversion, NamesTheFieldThatDoesNotConvert) {
  // Valid text for the three other fields, so that the cases built with it can fail on `rpId`
  // alone.
  const std::string hash = R"("clientDataHash":[1],"credentialId":[2],"attestationObject":[3])";
  const struct {
    const char* name;
    // Conversion runs while the table is built, and the loop below inspects the stored results. A
    // byte must be written as an integer from 0 to 255: 256, -1 and 1.0 are refused, the last
    // although its value is whole.
    ReadResult<PasskeyRegistrationResponse> result;
    std::string error;
  } registration_cases[] = {
      {"not an object", convert<PasskeyRegistrationResponse>("[1]"),
       "invalid payload: expected an object"},
      {"null", convert<PasskeyRegistrationResponse>("null"), "invalid payload: expected an object"},
      {"missing key", convert<PasskeyRegistrationResponse>("{" + hash + "}"),
       "missing field `rpId`"},
      {"key differs in case", convert<PasskeyRegistrationResponse>(R"({"rpid":"a",)" + hash + "}"),
       "missing field `rpId`"},
      {"wrong type", convert<PasskeyRegistrationResponse>(R"({"rpId":5,)" + hash + "}"),
       "invalid field `rpId`: expected a string"},
      {"null for a required field",
       convert<PasskeyRegistrationResponse>(R"({"rpId":null,)" + hash + "}"),
       "invalid field `rpId`: expected a string"},
      {"bytes as text",
       convert<PasskeyRegistrationResponse>(
           R"({"rpId":"a","clientDataHash":"AQ==","credentialId":[],"attestationObject":[]})"),
       "invalid field `clientDataHash`: expected an array"},
      {"byte too large",
       convert<PasskeyRegistrationResponse>(
           R"({"rpId":"a","clientDataHash":[0,256],"credentialId":[],"attestationObject":[]})"),
       "invalid field `clientDataHash[1]`: expected an integer from 0 to 255"},
      {"negative byte",
       convert<PasskeyRegistrationResponse>(
           R"({"rpId":"a","clientDataHash":[],"credentialId":[-1],"attestationObject":[]})"),
       "invalid field `credentialId[0]`: expected an integer from 0 to 255"},
      {"fractional byte",
       convert<PasskeyRegistrationResponse>(
           R"({"rpId":"a","clientDataHash":[],"credentialId":[],"attestationObject":[1.0]})"),
       "invalid field `attestationObject[0]`: expected an integer from 0 to 255"},
      {"lone surrogate",
       convert<PasskeyRegistrationResponse>(R"({"rpId":"a\uDF0cb",)" + hash + "}"),
       "invalid field `rpId`: lone surrogate in string"},
      // The last of two values counts, also when the first one was the good one.
      {"duplicate, bad last",
       convert<PasskeyRegistrationResponse>(R"({"rpId":"a",)" + hash + R"(,"rpId":false})"),
       "invalid field `rpId`: expected a string"},
  };
  for (const auto& c : registration_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.error(), c.error);
  }

  // Base64 errors are passed on behind the name of the field, with offsets counted within the
  // handle string: in "AQ-_" the '-' is at 2.
  const struct {
    const char* payload;
    std::string error;
  } handle_cases[] = {
      {R"({"isVisible":1,"isFocused":false,"handle":""})",
       "invalid field `isVisible`: expected a boolean"},
      {R"({"isVisible":true,"isFocused":false})", "missing field `handle`"},
      {R"({"isVisible":true,"isFocused":false,"handle":[1,2]})",
       "invalid field `handle`: expected a base64 string"},
      {R"({"isVisible":true,"isFocused":false,"handle":"A"})",
       "invalid field `handle`: invalid base64 length 1"},
      {R"({"isVisible":true,"isFocused":false,"handle":"AQ-_"})",
       "invalid field `handle`: invalid base64 character at offset 2"},
  };
  for (const auto& c : handle_cases) {
    SCOPED_TRACE(c.payload);
    const auto record = convert<WindowHandleQueryResponse>(c.payload);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error(), c.error);
  }
}

// Every request record read back from the text the writer made equals the original; this covers
// the nested records, optionals and enumerations that no response uses.
template <class Request>
void expect_round_trip(std::uint32_t sequence, const Request& request) {
  std::string text;
  // A true result means the write failed. The ASSERTs here return from this helper only, so the
  // caller goes on with its next record.
  ASSERT_FALSE(write_request_message({sequence, request}, text));
  // `params` refers into this document, which therefore has to stay in scope until the conversion
  // is done.
  JsonDocument document = parse_json(text);
  const auto& params = document["params"];
  const auto back = convert_payload<Request>(params);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), request);
}

TEST(PayloadConversion, ReadsBackEveryRequestRecordTheWriterWrites) {
  PasskeyRegistrationRequest registration;
  registration.rpId = "example.com";
  registration.clientDataHash = {1, 2};
  registration.userVerification = UserVerification::Discouraged;
  // 2147483647 is the largest coordinate accepted; the next one up is refused at the end of this
  // test.
  registration.clientWindow = {{-5, 2147483647}, Bytes{7}};
  // The writer must escape the quote or the text would not parse, and the two-byte character must
  // come back unchanged.
  registration.userName = "al\"ice\xC3\xA9";
  registration.userHandle = {0};
  registration.supportedAlgorithms = {-7, -257};
  registration.excludedCredentials = {{1}, {}};
  registration.context = "ctx";
  expect_round_trip(1, registration);
  expect_round_trip(
      2, PasskeyAssertionRequest{
             "rp", {}, UserVerification::Required, {{0, 0}, std::nullopt}, {{}, {255}}, "ctx"});
  // Bytes{} is present but empty and must not come back as absent, since comparing optionals tells
  // the two apart. The second pass turns the choice around: it sets userName and recordIdentifier
  // and clears userHandle.
  PasskeyAssertionWithoutUserInterfaceRequest quiet{
      "rp", {3}, {}, {{1, 1}, {}}, {4}, std::nullopt, Bytes{}, std::nullopt, "ctx"};
  expect_round_trip(3, quiet);
  quiet.userName = "alice";
  quiet.userHandle.reset();
  quiet.recordIdentifier = "item";
  expect_round_trip(4, quiet);
  expect_round_trip(0, NativeStatus{"request-sync", "\n"});

  // y is 2147483647 + 1, just outside a signed 32-bit integer. The error carries the whole path,
  // `position.y`, although the member at fault belongs to a record nested in the one asked for.
  const auto bad_choice = convert_payload<WindowDetails>(
      parse_json(R"({"position":{"x":1,"y":2147483648},"handle":null})"));
  ASSERT_FALSE(bad_choice.ok());
  EXPECT_EQ(bad_choice.error(),
            "invalid field `position.y`: expected an integer from -2147483648 to 2147483647");
}

}  // namespace
}  // namespace autofill_provider

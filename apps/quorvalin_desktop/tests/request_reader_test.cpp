// The request reader against the core's own writer, and the malformed texts it refuses.
#include "apps/quorvalin_desktop/requests/request_reader.hpp"

#include <gtest/gtest.h>

#include "autofill_provider/messages/request_writer.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

// Serialises a message with the core's writer. A returned std::nullopt means success and the JSON
// lands in text. EXPECT is used because ASSERT cannot appear in a function that returns a value,
// so after a failed write the caller still gets whatever text holds.
std::string written(const ap::ExtensionRequestMessage& message) {
  std::string text;
  EXPECT_EQ(ap::write_request_message(message, text), std::nullopt);
  return text;
}

// Every kind the extension sends reads back as what it wrote, with its tag.
TEST(RequestReader, ReadsEveryKindTheCoreWrites) {
  // The first number is negative, so a reader that took only unsigned values here would fail the
  // comparison below.
  const ap::WindowDetails window{{-20, 360}, ap::Bytes{1, 2}};
  // The values sit at edges on purpose: sequence numbers 0 and 4294967295 are both ends of the
  // 32-bit range, one relying party name is not ASCII, and optional fields appear both as
  // std::nullopt and as empty bytes, which have to stay distinct after the round trip.
  const std::vector<ap::ExtensionRequestMessage> messages = {
      {0, ap::CancelRequest{"0f8fad5b-d9cb-469f-a165-70867728950e"}},
      {3, ap::LockStatusRequest{}},
      {0, ap::NativeStatus{"request-sync", ""}},
      {4,
       ap::PasskeyAssertionRequest{
           "example.com", {9, 9}, ap::UserVerification::Required, window, {{1}, {}}, "ctx"}},
      {5, ap::PasskeyAssertionWithoutUserInterfaceRequest{"example.com",
                                                          {8},
                                                          ap::UserVerification::Discouraged,
                                                          window,
                                                          {7, 7},
                                                          std::nullopt,
                                                          ap::Bytes{},
                                                          "record-1",
                                                          "ctx"}},
      {6, ap::PasskeyRegistrationRequest{"例え.jp",
                                         {1, 2, 3},
                                         ap::UserVerification::Preferred,
                                         {{640, 360}, std::nullopt},
                                         "alice",
                                         {7},
                                         {-8, -7},
                                         {},
                                         "ctx"}},
      {4294967295u, ap::WindowHandleRequest{}},
  };
  // Paired with messages by index, so both lists must keep the same order and length. A message
  // added without its tag would make the loop read past the end of this array.
  const char* tags[] = {"cancelRequest",
                        "lockStatus",
                        "nativeStatus",
                        "passkeyAssertion",
                        "passkeyAssertionWithoutUserInterface",
                        "passkeyRegistration",
                        "windowHandle"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string text = written(messages[i]);
    SCOPED_TRACE(text);
    const ReadRequest read = read_request_message(text);
    const auto* message = std::get_if<ap::ExtensionRequestMessage>(&read);
    // The streamed reason is evaluated only when the assertion fails. At that point the variant
    // does hold a MalformedRequest, so std::get does not throw.
    ASSERT_NE(message, nullptr) << std::get<MalformedRequest>(read).reason;
    EXPECT_EQ(message->sequenceNumber, messages[i].sequenceNumber);
    // Compares the whole variant, so both the kind of request and each of its fields have to
    // match.
    EXPECT_EQ(message->request, messages[i].request);
    EXPECT_EQ(request_tag_of(message->request), tags[i]);
  }
}

// A refusal carries a sequence number beside its reason. It is the one from the text once that has
// been read as valid, as in the cases with 4, 5 and 6, and 0 when the text is not JSON, not an
// object, or has no usable number.
TEST(RequestReader, RefusesWhatIsNoRequestKeepingTheNumberWhenItCan) {
  struct Case {
    std::string text;
    MalformedRequest expected;
  };
  // Offsets count bytes from 0. The lockStatus object is 43 bytes long, so after one space the
  // second value starts at 44, while a NUL directly behind the object is at 43. That NUL case is
  // built from std::string pieces because a plain literal would be cut off at the NUL. The numbers
  // -1, 4294967296 and 256 each lie one step outside their allowed range.
  const Case cases[] = {
      {"", {0, "not JSON: The document is empty. (at offset 0)"}},
      {R"({"sequenceNumber":1,"request":"lockStatus"} {})",
       {0, "not JSON: The document root must not be followed by other values. (at offset 44)"}},
      {std::string(R"({"sequenceNumber":1,"request":"lockStatus"})") + '\0' + "x",
       {0, "not JSON: The document root must not be followed by other values. (at offset 43)"}},
      {"[1]", {0, "not a JSON object"}},
      {R"({"request":"lockStatus"})",
       {0, "missing or invalid `sequenceNumber`: expected an integer from 0 to 4294967295"}},
      {R"({"sequenceNumber":-1,"request":"lockStatus"})",
       {0, "missing or invalid `sequenceNumber`: expected an integer from 0 to 4294967295"}},
      {R"({"sequenceNumber":4294967296,"request":"lockStatus"})",
       {0, "missing or invalid `sequenceNumber`: expected an integer from 0 to 4294967295"}},
      {R"({"sequenceNumber":4})", {4, "missing or invalid `request`: expected a string"}},
      {R"({"sequenceNumber":4,"request":"fly"})", {4, "unknown request `fly`"}},
      {R"({"sequenceNumber":5,"request":"passkeyRegistration"})", {5, "missing `params`"}},
      {R"({"sequenceNumber":5,"request":"passkeyRegistration","params":{}})",
       {5, "in `params`: missing field `rpId`"}},
      {R"({"sequenceNumber":6,"request":"passkeyAssertion","params":{"rpId":"a","clientDataHash":[256]}})",
       {6, "in `params`: invalid field `clientDataHash[0]`: expected an integer from 0 to 255"}},
      {R"({"sequenceNumber":0,"request":"cancelRequest","params":7})",
       {0, "invalid `params`: expected a string"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ReadRequest read = read_request_message(c.text);
    // Stops the test before the std::get below could throw on a text that was wrongly accepted.
    ASSERT_TRUE(std::holds_alternative<MalformedRequest>(read));
    EXPECT_EQ(std::get<MalformedRequest>(read), c.expected);
  }
}

// Unknown members, members in another order, white space around the document and params on a
// request that takes none must not cause a refusal.
TEST(RequestReader, ToleratesWhatTheCoreMayAddOrLeaveOut) {
  const ReadRequest read = read_request_message(
      R"( {"extra":[1],"request":"windowHandle","sequenceNumber":2,"params":{"ignored":true}} )");
  // Yields null instead of throwing if the text was refused, so the assertion below reports it.
  const auto* message = std::get_if<ap::ExtensionRequestMessage>(&read);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->sequenceNumber, 2u);
  EXPECT_TRUE(std::holds_alternative<ap::WindowHandleRequest>(message->request));
}

}  // namespace
}  // namespace quorvalin_desktop

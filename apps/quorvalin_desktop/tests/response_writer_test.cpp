// The desktop's answers, byte for byte where the form is fixed, and read back by the core's own
// reader for every payload kind.
#include "apps/quorvalin_desktop/requests/response_writer.hpp"

#include <gtest/gtest.h>

#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

// Each error is checked twice: against the exact text, and by reading that text back with the
// core's reader. A change to the form that both sides happened to share would still fail the first
// check.
TEST(ResponseWriter, ErrorsTakeTheFormsTheCoreReads) {
  struct Case {
    ap::QuorvalinError error;
    std::string text;
  };
  // Errors without data are written as a bare string, while Internal becomes an object holding its
  // message. The expected texts are raw strings, so \n there is a backslash and an n: the real
  // newline in the message has to come out escaped.
  const Case cases[] = {
      {ap::QuorvalinError::excluded_credential_matched(),
       R"({"sequence_number":2,"value":{"Err":"ExcludedCredentialMatched"}})"},
      {ap::QuorvalinError::credential_not_found(),
       R"({"sequence_number":2,"value":{"Err":"CredentialNotFound"}})"},
      {ap::QuorvalinError::disconnected(),
       R"({"sequence_number":2,"value":{"Err":"Disconnected"}})"},
      {ap::QuorvalinError::internal("vault \"x\" is\nlocked"),
       R"({"sequence_number":2,"value":{"Err":{"Internal":"vault \"x\" is\nlocked"}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = write_answer(2, c.error);
    EXPECT_EQ(text, c.text);
    ap::ReadResult<ap::IncomingMessage> read = ap::read_incoming_message(text);
    ASSERT_TRUE(read) << read.error();
    const auto& response = std::get<ap::ResponseMessage>(read.value());
    EXPECT_EQ(response.sequenceNumber, 2u);
    EXPECT_EQ(std::get<ap::QuorvalinError>(response.value), c.error);
  }
}

// Writes a record as an answer, then reads it back in two steps, first the envelope and then the
// payload, and compares it with the original. A failed ASSERT leaves only this helper, so the
// caller's remaining records are still tried.
template <class Record>
void expect_read_back(const Record& record, std::uint32_t number) {
  const std::string text = write_answer(number, record);
  SCOPED_TRACE(text);
  ap::ReadResult<ap::IncomingMessage> read = ap::read_incoming_message(text);
  ASSERT_TRUE(read) << read.error();
  const auto& response = std::get<ap::ResponseMessage>(read.value());
  EXPECT_EQ(response.sequenceNumber, number);
  const ap::ReadResult<Record> payload =
      ap::convert_payload<Record>(std::get<ap::JsonPayload>(response.value).value());
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload.value(), record);
}

// The records include empty byte fields, the byte values 0 and 255, a name that is not ASCII and
// the largest sequence number. The window handles are 0, 1 and 4 bytes long.
TEST(ResponseWriter, EveryPayloadReadsBackThroughTheCore) {
  expect_read_back(ap::PasskeyRegistrationResponse{"例え.jp", {0, 255}, {9}, {0xA3, 0x63}}, 1);
  expect_read_back(ap::PasskeyAssertionResponse{"example.com", {}, {0x30, 1}, {2}, {3}, {4}},
                   4294967295u);
  expect_read_back(ap::LockStatusResponse{true}, 3);
  for (const ap::Bytes& handle : {ap::Bytes{}, ap::Bytes{1}, ap::Bytes{0xFB, 0xFF, 0x01, 0x02}}) {
    expect_read_back(ap::WindowHandleQueryResponse{true, false, handle}, 5);
  }
  EXPECT_EQ(write_answer(3, ap::LockStatusResponse{true}),
            R"({"sequence_number":3,"value":{"Ok":{"isUnlocked":true}}})");
}

// The lengths cover no padding, one and two padding characters. The bytes FB FF split into the
// six-bit groups 62, 63 and 60, giving "+/8=", whereas the URL-safe alphabet would give "-_8".
TEST(ResponseWriter, Base64IsStandardWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encode_base64(ap::Bytes(plain.begin(), plain.end())), encoded);
  }
}

}  // namespace
}  // namespace quorvalin_desktop

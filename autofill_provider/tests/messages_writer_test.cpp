/*
 * Pins the exact text that write_request_message produces for outgoing messages, and what it does
 * with input that cannot become JSON. Small builders supply valid messages, and written() turns a
 * message into its text while checking that no error came back; the tables then compare that text
 * byte for byte. Escaping is checked twice, against hand-written strings and against RapidJSON's
 * own writer on generated texts. The last tests hand their own buffer to the writer, because they
 * look at what becomes of the bytes already in it.
 */
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "autofill_provider/messages/request_writer.hpp"

namespace autofill_provider {
namespace {

constexpr const char* kContext = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The handle is left absent, which the writer must spell as null rather than drop the key.
WindowDetails window_at(std::int32_t x, std::int32_t y) {
  return {{x, y}, std::nullopt};
}

// A valid request that the refusal test spoils one field at a time. The byte 255 shows that bytes
// are written unsigned, and excludedCredentials stays unset so that the expected text has an empty
// list for it.
PasskeyRegistrationRequest example_registration() {
  PasskeyRegistrationRequest request;
  request.rpId = "example.com";
  request.clientDataHash = {1, 2, 255};
  request.userVerification = UserVerification::Required;
  request.clientWindow = window_at(640, 360);
  request.userName = "alice";
  request.userHandle = {0, 9};
  request.supportedAlgorithms = {-7, -257};
  request.context = kContext;
  return request;
}

// The check is not fatal, so the caller's comparison still runs after an error. The error is
// dereferenced only when the check fails, because the streamed part is not evaluated otherwise.
std::string written(const ExtensionRequestMessage& message) {
  std::string out;
  const auto error = write_request_message(message, out);
  EXPECT_FALSE(error.has_value()) << *error;
  return out;
}

// Whole strings are compared, so a reordered key, an added space or a missing null fails. Messages
// without parameters must have no params key at all, and cancelRequest carries a bare string there
// instead of an object.
TEST(RequestWriter, WritesEveryTagCompactWithKeysInOrder) {
  PasskeyAssertionRequest assertion;
  assertion.rpId = "example.com";
  assertion.clientDataHash = {7};
  assertion.userVerification = UserVerification::Discouraged;
  assertion.clientWindow = {{-1, -2}, Bytes{0, 255}};
  // The second credential id is empty and must keep its place, giving [[1,2],[]].
  assertion.allowedCredentials = {{1, 2}, {}};
  assertion.context = kContext;

  PasskeyAssertionWithoutUserInterfaceRequest quiet;
  quiet.rpId = "example.com";
  quiet.clientDataHash = {7};
  quiet.clientWindow = window_at(0, 0);
  quiet.credentialId = {5, 6};
  quiet.context = kContext;
  // Copied before the optional fields are set, so quiet keeps them absent and the two cases differ
  // only there.
  PasskeyAssertionWithoutUserInterfaceRequest quiet_full = quiet;
  quiet_full.userName = "alice";
  // Present but empty: this must come out as [], while the absent handle in quiet comes out as
  // null.
  quiet_full.userHandle = Bytes{};
  quiet_full.recordIdentifier = "item-1";

  PasskeyRegistrationRequest empty;  // every byte string and list empty, extreme coordinates
  empty.clientWindow =
      window_at(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());

  const struct {
    const char* name;
    ExtensionRequestMessage message;
    std::string expected;
  } cases[] = {
      {"registration",
       {1, example_registration()},
       R"({"sequenceNumber":1,"request":"passkeyRegistration","params":{"rpId":"example.com",)"
       R"("clientDataHash":[1,2,255],"userVerification":"required","clientWindow":{"position":)"
       R"({"x":640,"y":360},"handle":null},"userName":"alice","userHandle":[0,9],)"
       R"("supportedAlgorithms":[-7,-257],"excludedCredentials":[],"context":")" +
           std::string(kContext) + R"("}})"},
      {"empty registration",
       {std::numeric_limits<std::uint32_t>::max(), empty},
       R"({"sequenceNumber":4294967295,"request":"passkeyRegistration","params":{"rpId":"",)"
       R"("clientDataHash":[],"userVerification":"preferred","clientWindow":{"position":)"
       R"({"x":-2147483648,"y":2147483647},"handle":null},"userName":"","userHandle":[],)"
       R"("supportedAlgorithms":[],"excludedCredentials":[],"context":""}})"},
      {"assertion",
       {2, assertion},
       R"({"sequenceNumber":2,"request":"passkeyAssertion","params":{"rpId":"example.com",)"
       R"("clientDataHash":[7],"userVerification":"discouraged","clientWindow":{"position":)"
       R"({"x":-1,"y":-2},"handle":[0,255]},"allowedCredentials":[[1,2],[]],"context":")" +
           std::string(kContext) + R"("}})"},
      {"assertion without interface, optionals absent",
       {3, quiet},
       R"({"sequenceNumber":3,"request":"passkeyAssertionWithoutUserInterface","params":)"
       R"({"rpId":"example.com","clientDataHash":[7],"userVerification":"preferred",)"
       R"("clientWindow":{"position":{"x":0,"y":0},"handle":null},"credentialId":[5,6],)"
       R"("userName":null,"userHandle":null,"recordIdentifier":null,"context":")" +
           std::string(kContext) + R"("}})"},
      {"assertion without interface, optionals present",
       {4, quiet_full},
       R"({"sequenceNumber":4,"request":"passkeyAssertionWithoutUserInterface","params":)"
       R"({"rpId":"example.com","clientDataHash":[7],"userVerification":"preferred",)"
       R"("clientWindow":{"position":{"x":0,"y":0},"handle":null},"credentialId":[5,6],)"
       R"("userName":"alice","userHandle":[],"recordIdentifier":"item-1","context":")" +
           std::string(kContext) + R"("}})"},
      {"cancel",
       {0, CancelRequest{kContext}},
       R"({"sequenceNumber":0,"request":"cancelRequest","params":")" + std::string(kContext) +
           R"("})"},
      {"native status",
       {0, NativeStatus{"request-sync", ""}},
       R"({"sequenceNumber":0,"request":"nativeStatus","params":{"key":"request-sync","value":""}})"},
      {"lock status", {3, LockStatusRequest{}}, R"({"sequenceNumber":3,"request":"lockStatus"})"},
      {"window handle",
       {9, WindowHandleRequest{}},
       R"({"sequenceNumber":9,"request":"windowHandle"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.message), c.expected);
  }
}

TEST(RequestWriter, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"line\nfeed\ttab\r\b\f", R"("line\nfeed\ttab\r\b\f")"},
      {std::string("nul\0one\x01\x1f", 9), R"("nul\u0000one\u0001\u001F")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 a/b \x7f", "\"caf\xC3\xA9 \xF0\x9F\x98\x80 a/b \x7f\""},
      {"\xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF",
       "\"\xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written({0, CancelRequest{c.text}}),
              R"({"sequenceNumber":0,"request":"cancelRequest","params":)" + c.expected + "}");
  }
}

// Texts are copied in runs between the bytes that need a look of their own; whatever the mix,
// and wherever it falls against the machine words, the text must read as the library's own writer
// would write it.
TEST(RequestWriter, EscapesLikeTheLibrarysWriterWhereverTheSpecialBytesFall) {
  // The NUL piece is built by count, since a literal would be read as an empty string.
  const std::string pieces[] = {"a",
                                "bcdefgh",
                                "\"",
                                "\\",
                                "\n",
                                "\x01",
                                "\x7f",
                                " ",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                std::string(1, '\0')};
  // A fixed seed makes every run generate the same texts, so a failing round number can be
  // reproduced.
  std::uint32_t state = 12345;
  // Steps a linear congruential generator, whose 32-bit state wraps by design, and returns the
  // upper half because the low bits of such a generator repeat after short periods.
  const auto next = [&] { return state = state * 1103515245 + 12345, state >> 16; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Draws 0 to 23 pieces, so the empty text occurs as well; the count is drawn once, before the
    // pieces.
    for (std::uint32_t count = next() % 24; count > 0; --count) {
      text += pieces[next() % std::size(pieces)];
    }
    rapidjson::StringBuffer expected;
    rapidjson::Writer<rapidjson::StringBuffer> reference(expected);
    // The length is passed explicitly so that the reference does not stop at a NUL inside the
    // text.
    reference.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    ASSERT_EQ(written({0, CancelRequest{text}}),
              R"({"sequenceNumber":0,"request":"cancelRequest","params":)" +
                  std::string(expected.GetString(), expected.GetSize()) + "}")
        << "round " << round;
  }
}

TEST(RequestWriter, AppendsToWhatTheBufferHolds) {
  std::string out = "frame:";
  ASSERT_FALSE(write_request_message({5, LockStatusRequest{}}, out));
  EXPECT_EQ(out, R"(frame:{"sequenceNumber":5,"request":"lockStatus"})");
}

// The spoiled field follows valid output such as the sequence number, so anything left behind by a
// writer that failed halfway would show up after "kept".
TEST(RequestWriter, RefusesWhatWouldNotBeValidJsonAndLeavesTheBuffer) {
  PasskeyRegistrationRequest bad_name = example_registration();
  bad_name.userName = "al\xFFice";
  PasskeyRegistrationRequest truncated = example_registration();
  truncated.context = "\xE2\x82";  // a three-byte sequence cut short
  PasskeyRegistrationRequest bad_choice = example_registration();
  // A value that matches no enumerator can only be made with a cast; it has no JSON name, so the
  // writer must report it instead of picking a default.
  bad_choice.userVerification = static_cast<UserVerification>(7);

  const struct {
    const char* name;
    ExtensionRequestMessage message;
    std::string error;
  } cases[] = {
      {"invalid byte", {1, bad_name}, "string is not valid UTF-8"},
      {"truncated sequence", {1, truncated}, "string is not valid UTF-8"},
      {"cancel context", {0, CancelRequest{"\xC0\xAF"}}, "string is not valid UTF-8"},
      // A lead byte at the very end of a heap-allocated text: nothing may be read past it.
      {"cut short at the end",
       {0, CancelRequest{std::string(40, 'a') + "\xF0"}},
       "string is not valid UTF-8"},
      {"surrogate", {0, CancelRequest{"\xED\xA0\x80"}}, "string is not valid UTF-8"},
      {"above U+10FFFF", {0, CancelRequest{"\xF4\x90\x80\x80"}}, "string is not valid UTF-8"},
      {"unknown enumerator", {1, bad_choice}, "userVerification holds no known variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    const auto error = write_request_message(c.message, out);
    // Fatal, because the next line dereferences the error.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace autofill_provider

// Reading the background's messages and writing the host's answers.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/framing.hpp"
#include "apps/quorvalin_browser_host/request_message.hpp"

namespace browser_host {
namespace {

// Writes the value without whitespace, members in document order, so a test can compare it with a
// literal.
std::string compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

TEST(RequestMessage, ReadsEachType) {
  // Has every optional member plus `extra`, which the reader does not know and must ignore rather
  // than refuse.
  const auto create = read_request(
      R"({"id":"7","type":"create","origin":"https://a.example","topOrigin":"https://b.example",)"
      R"("options":{"challenge":"AA"},)"
      R"("window":{"x":1,"y":2.5,"width":3,"height":4},"screen":{"width":800,"height":600},)"
      R"("extra":true})");
  // std::get throws when the message was refused, which fails the test here.
  const auto& request = std::get<HostRequest>(create);
  EXPECT_EQ(request.id, "7");
  EXPECT_EQ(request.type, RequestType::Create);
  EXPECT_EQ(request.origin, "https://a.example");
  EXPECT_EQ(request.top_origin, "https://b.example");
  ASSERT_NE(request.options, nullptr);
  EXPECT_EQ(compact(*request.options), R"({"challenge":"AA"})");
  ASSERT_TRUE(request.window);
  // A fraction in the window's position must survive, so 2.5 may not become 2.
  EXPECT_EQ(request.window->y, 2.5);
  EXPECT_EQ(request.window->height, 4);
  ASSERT_TRUE(request.screen);
  EXPECT_EQ(request.screen->width, 800);

  // Cancel and status need neither origin nor options, and the members may come in either order.
  // The status message also shows that an empty id is accepted.
  const auto cancel = read_request(R"({"type":"cancel","id":"7"})");
  EXPECT_EQ(std::get<HostRequest>(cancel).type, RequestType::Cancel);
  const auto status = read_request(R"({"id":"","type":"status"})");
  EXPECT_EQ(std::get<HostRequest>(status).type, RequestType::Status);
}

TEST(RequestMessage, RefusalsNameTheMemberAndKeepAReadableId) {
  // Left without its closing brace on purpose: each case that uses it appends one more member and
  // the brace. With `,"screen":[]}` added it becomes a whole message whose only flaw is the
  // screen.
  const std::string get = R"({"id":"g","type":"get","origin":"https://a.example","options":{})";
  struct Case {
    std::string json;
    // The id the refusal must carry: nothing when the text is not a JSON object or when the id
    // itself is missing its type, repeated or malformed.
    std::optional<std::string> id;
    // A part of the expected message, not the whole of it.
    const char* message;
  };
  // Some cases have two flaws and so pin the order of the checks. The one with `options.a` twice
  // also lacks an origin, yet the duplicate is what must be reported. A repeated `id` leaves no id
  // to answer with, while a repeated `type` still keeps "s".
  const Case cases[] = {
      {"", std::nullopt, "not JSON"},
      {"{\"id\":\"\xff\",\"type\":\"status\"}", std::nullopt, "not JSON"},
      {"[1]", std::nullopt, "not a JSON object"},
      {R"({"id":7,"type":"status"})", std::nullopt, "`id` must be a string"},
      {R"({"id":"a","id":"b","type":"status"})", std::nullopt, "duplicate member `id`"},
      {R"({"id":"s","type":"status","type":"get"})", "s", "duplicate member `type`"},
      {R"({"id":"o","type":"get","options":{"a":1,"a":2}})", "o", "duplicate member `options.a`"},
      {R"({"id":"t"})", "t", "`type` must be"},
      {R"({"id":"g","type":"get","options":{}})", "g", "`origin` must be a string"},
      {R"({"id":"g","type":"get","origin":"https://a.example","topOrigin":1,"options":{}})", "g",
       "`topOrigin` must be a string"},
      {R"({"id":"g","type":"get","origin":"https://a.example","options":"{}"})", "g",
       "`options` must be an object"},
      {get + R"(,"window":{"x":1,"y":2,"width":3}})", "g", "`window.height` must be a number"},
      {get + R"(,"window":{"x":1,"y":2,"width":-3,"height":1}})", "g",
       "`window.width` must not be negative"},
      {get + R"(,"screen":{"width":0,"height":1}})", "g", "`screen.width` must be positive"},
      {get + R"(,"screen":[]})", "g", "`screen` must be an object"},
      // One duplicate check for the whole message, array elements of the options included.
      {R"({"id":"x","type":"create","options":{"excludeCredentials":[{"id":"AA"},)"
       R"({"transports":[],"type":"public-key","transports":["usb"]}]}})",
       "x", "duplicate member `options.excludeCredentials[1].transports`"},
      {R"({"id":"x","type":"get","options":{},"window":{"x":1,"x":2}})", "x",
       "duplicate member `window.x`"},
      // Escapes that stand for no character, of either kind, in the id or anywhere else.
      {R"({"id":"\udc00","type":"status"})", std::nullopt, "lone surrogate"},
      {R"({"id":"\ud800","type":"status"})", std::nullopt, "surrogate"},
      {R"({"id":"u","type":"get","origin":"https://a.example\udfff","options":{}})", "u",
       "lone surrogate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = read_request(c.json);
    const auto* bad = std::get_if<BadRequest>(&read);
    // Stops the test before the null pointer is used, should a message be accepted.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->id, c.id);
    EXPECT_NE(bad->message.find(c.message), std::string::npos) << bad->message;
  }
}

// Nesting far past anything a message needs is refused before anything walks it, with the id of
// a message that leads with it.
TEST(RequestMessage, DeepNestingIsRefusedWithTheMessagesId) {
  const std::string head = R"({"id":"deep","type":"create","origin":"https://a.example",)";
  // Far above the limit of 64, so that code recursing once per level would risk running out of
  // stack.
  const std::size_t depth = 30000;
  // 30000 arrays inside the options, each closed again, so the depth is the only thing wrong with
  // the text.
  const std::string in_options =
      head + R"("options":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  // The same depth in objects, under a member the reader otherwise ignores: the limit must cover
  // the whole message, not just the members that are used. Each round opens one level with
  // `{"a":`, the innermost value is 1, and the run of braces closes them all before `options`
  // follows.
  std::string objects = head + R"("other":)";
  for (std::size_t i = 0; i < depth; ++i) {
    objects += R"({"a":)";
  }
  objects += "1" + std::string(depth, '}') + R"(,"options":{}})";
  for (const std::string& json : {in_options, objects}) {
    const auto read = read_request(json);
    const auto* bad = std::get_if<BadRequest>(&read);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->id, "deep");
    EXPECT_NE(bad->message.find("nesting deeper than 64 levels"), std::string::npos)
        << bad->message;
  }
}

TEST(RequestMessage, LeadingIdOfAMessageReadOnlyInPart) {
  // The message breaks off inside `type`, but the id before it is complete and can still be
  // answered.
  EXPECT_EQ(leading_id(R"({"id":"abc","type":"cre)"), "abc");
  // Only an id that is the first member counts, even when the whole message is valid.
  EXPECT_EQ(leading_id(R"({"type":"get","id":"abc"})"), std::nullopt);
  // An id with an escape in it is given up rather than unescaped.
  EXPECT_EQ(leading_id(R"({"id":"a\"b"})"), std::nullopt);
  // Without its closing quote the id may be cut short, so it is not used.
  EXPECT_EQ(leading_id(R"({"id":"abc)"), std::nullopt);
}

TEST(AnswerMessage, ErrorsCarryTheirMembersAndAReasonOnlyWhenThereIsOne) {
  // The quotes inside the message check that it is escaped when written. The expected text ends
  // right after the code, which shows that no `reason` member appears.
  BrowserError error = host_error(HostErrorCode::OriginRefused, "no \"http\"");
  EXPECT_EQ(error_answer(std::string("1"), error),
            R"({"id":"1","error":{"name":"SecurityError","message":"no \"http\"",)"
            R"("domain":"com.quorvalin.browser-host","code":5}})");
  platform::Error not_found{"ASExtensionErrorDomain", 101, {}};
  // Only the end of the answer is compared: the reason must directly follow the code and be the
  // last member.
  EXPECT_NE(error_answer(std::nullopt, from_system_error(not_found))
                .find(R"("code":101,"reason":"credentialNotFound"}})"),
            std::string::npos);
  // The result is already JSON and goes in as it stands, not as a quoted string.
  EXPECT_EQ(result_answer(std::string("2"), R"({"id":"x"})"), R"({"id":"2","result":{"id":"x"}})");
  EXPECT_EQ(status_answer(std::string("3"), false, "hi"),
            R"({"id":"3","result":{"desktopReachable":false,"message":"hi"}})");
}

TEST(AnswerMessage, AnswersOverTheLimitBecomeAnErrorThatFits) {
  // The padding alone fills the limit; with the 10 bytes of JSON around it the result is too long
  // before the answer's own members are added.
  const std::string big_result = R"({"pad":")" + std::string(kMaxMessageBytes, 'x') + "\"}";
  const std::string replaced = result_answer(std::string("7"), big_result);
  // The first 44 characters run through the comma after the name, so the replacement must keep the
  // id "7".
  EXPECT_EQ(replaced.substr(0, 44), R"({"id":"7","error":{"name":"NotAllowedError",)");
  // The closing brace is part of the search, so a code such as 80 or a following reason would not
  // match.
  EXPECT_NE(replaced.find(R"("code":8})"), std::string::npos);
  // Here the id itself fills the limit, so no answer carrying it could fit and it must be replaced
  // by null.
  const std::string huge_id(kMaxMessageBytes, 'i');
  const std::string anonymous = error_answer(huge_id, host_error(HostErrorCode::BadMessage, "x"));
  EXPECT_EQ(anonymous.substr(0, 20), R"({"id":null,"error":{)");
  EXPECT_LE(anonymous.size(), kMaxMessageBytes);
}

TEST(BrowserError, NamesOfTheSystemsErrors) {
  struct Case {
    const char* domain;
    std::int64_t code;
    const char* name;
    // Whether a reason is expected at all; its text is not compared here.
    bool reason;
  };
  // The domain counts as well as the code: 3 has a reason in the extension's own domain and none
  // in `other.domain`, where the name falls back to NotAllowedError.
  const Case cases[] = {
      {"ASExtensionErrorDomain", 1, "NotAllowedError", false},
      {"ASExtensionErrorDomain", 101, "NotAllowedError", true},
      {"ASExtensionErrorDomain", 102, "InvalidStateError", false},
      {"autofill_extension.QuorvalinError", 1, "NotAllowedError", false},
      {"autofill_extension.QuorvalinError", 2, "InvalidStateError", false},
      {"autofill_extension.QuorvalinError", 3, "NotAllowedError", true},
      {"other.domain", 3, "NotAllowedError", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    const BrowserError error = from_system_error({c.domain, c.code, {}});
    EXPECT_EQ(error.name, c.name);
    // Domain and code must come through unchanged, including those of a domain the mapping does
    // not know.
    EXPECT_EQ(error.domain, c.domain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.reason.has_value(), c.reason);
  }
}

}  // namespace
}  // namespace browser_host

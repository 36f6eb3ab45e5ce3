/*
 * Feeds JSON texts to the two option readers and compares the outcome, either the parsed struct
 * field by field or the exact error text. Success cases check that base64url members arrive as
 * bytes and that missing or unknown members fall back to defaults. Error cases run from tables in
 * which the reported member path is part of the expected text. The last test closes the loop:
 * options are made from a parsed origin, written to JSON, read back and compared as whole structs,
 * so writer and reader have to agree on each compared field.
 */
#include "webauthn/options_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "webauthn/options_writer.hpp"

namespace webauthn {
namespace {

// As a relying party's server library writes them, with members the browser side ignores.
constexpr std::string_view kCreation = R"({
  "challenge": "AAEC",
  "rp": {"name": "Example", "id": "example.com"},
  "user": {"id": "dXNlcg", "name": "alice@example.com", "displayName": "Alice"},
  "pubKeyCredParams": [{"alg": -8, "type": "public-key"}, {"alg": -7, "type": "public-key"},
                       {"alg": -257, "type": "future-type"}],
  "timeout": 60000,
  "attestation": "none",
  "excludeCredentials": [{"id": "AQI", "type": "public-key", "transports": ["internal"]},
                         {"id": "Aw", "type": "future-type"}],
  "authenticatorSelection": {"residentKey": "required", "userVerification": "required"},
  "extensions": {"credProps": true},
  "hints": []
})";

// The challenge `BAUG` decodes to the bytes 4, 5, 6, so a mix-up with the creation challenge,
// which decodes to 0, 1, 2, would show.
constexpr std::string_view kRequest = R"({
  "challenge": "BAUG", "rpId": "example.com", "timeout": 60000,
  "allowCredentials": [{"id": "AQI", "type": "public-key"}], "userVerification": "discouraged"
})";

// Entries whose `type` is not "public-key" are dropped rather than refused. That is why algorithm
// -257 and the credential `Aw` appear in the input but not in the expected lists.
TEST(OptionsReaderTest, ReadsTheMembersThatShapeTheRequest) {
  const Result<CreationOptions> creation = read_creation_options(kCreation);
  // An ASSERT rather than an EXPECT: it leaves the test before `value()` is called on a result
  // that holds an error.
  ASSERT_TRUE(creation) << creation.error();
  const CreationOptions& c = creation.value();
  EXPECT_EQ(c.challenge, (Bytes{0, 1, 2}));
  EXPECT_EQ(c.rp_name, "Example");
  EXPECT_EQ(c.rp_id, "example.com");
  // The id `dXNlcg` has no padding: six characters carry 36 bits, of which 32 make the four bytes
  // of "user".
  EXPECT_EQ(c.user_id, (Bytes{'u', 's', 'e', 'r'}));
  EXPECT_EQ(c.user_name, "alice@example.com");
  EXPECT_EQ(c.user_display_name, "Alice");
  // The order of the list is part of the expectation, since a vector comparison would fail for
  // {-7, -8}.
  EXPECT_EQ(c.algorithms, (std::vector<std::int32_t>{-8, -7}));
  EXPECT_EQ(c.exclude_credentials, (std::vector<Bytes>{{1, 2}}));
  EXPECT_EQ(c.user_verification, UserVerification::Required);

  const Result<RequestOptions> request = read_request_options(kRequest);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request.value().challenge, (Bytes{4, 5, 6}));
  EXPECT_EQ(request.value().rp_id, "example.com");
  EXPECT_EQ(request.value().allow_credentials, (std::vector<Bytes>{{1, 2}}));
  EXPECT_EQ(request.value().user_verification, UserVerification::Discouraged);
}

// A missing member and an unknown enumeration value are treated alike here: "sometimes" is no
// known user verification, yet it gives Preferred just as leaving the member out does in the
// request below.
TEST(OptionsReaderTest, FillsWhatBrowsersAssumeForMissingMembers) {
  const auto creation = read_creation_options(
      R"({"challenge":"AA","rp":{},"user":{"id":"AA","name":"a"},"pubKeyCredParams":[],
          "authenticatorSelection":{"userVerification":"sometimes"}})");
  ASSERT_TRUE(creation) << creation.error();
  // A missing id stays `nullopt`, which callers can tell from an empty string, while the missing
  // names below become empty strings.
  EXPECT_EQ(creation.value().rp_id, std::nullopt);
  EXPECT_EQ(creation.value().rp_name, "");
  EXPECT_EQ(creation.value().user_display_name, "");
  // An empty list means the default algorithms, -7 then -257. A list that has entries but none of
  // type "public-key" is an error instead, as the table in the next test shows.
  EXPECT_EQ(creation.value().algorithms, (std::vector<std::int32_t>{-7, -257}));
  EXPECT_TRUE(creation.value().exclude_credentials.empty());
  EXPECT_EQ(creation.value().user_verification, UserVerification::Preferred);

  // The challenge is the one member a request has to carry.
  const auto request = read_request_options(R"({"challenge":"AA"})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request.value().rp_id, std::nullopt);
  EXPECT_TRUE(request.value().allow_credentials.empty());
  EXPECT_EQ(request.value().user_verification, UserVerification::Preferred);
}

TEST(OptionsReaderTest, NamesTheMemberOfEveryCreationError) {
  // Each case replaces one part of otherwise valid options.
  const std::string rp = R"("rp":{"id":"example.com"})";
  const std::string user = R"("user":{"id":"AA","name":"a"})";
  const std::string algs = R"("pubKeyCredParams":[{"type":"public-key","alg":-7}])";
  // Joins the given members into one object. An empty string leaves its member out, which is how
  // the "missing member" cases are built, and `extra` adds an optional or a repeated member at the
  // end.
  const auto with = [&](std::string challenge, std::string r, std::string u, std::string a,
                        std::string extra = "") {
    std::string text = "{" + challenge;
    for (const std::string& part : {r, u, a, extra}) {
      if (!part.empty()) {
        // The text starts as a lone brace, so a size above 1 means a member is already there. With
        // an empty challenge, `rp` therefore follows the brace without a comma and the JSON stays
        // well formed.
        text += (text.size() > 1 ? "," : "") + part;
      }
    }
    return text + "}";
  };
  const std::string ok = R"("challenge":"AA")";
  // Offsets count bytes from 0. The text `{"challenge":` has 13 bytes, so the missing value is
  // reported at 13, and the bad byte one quote further on at 14. For the id limit, 87 characters
  // carry 522 bits, enough for 65 whole bytes, one more than allowed. The number 2147483648 is one
  // above the largest 32-bit signed integer.
  const struct {
    std::string json;
    std::string error;
  } cases[] = {
      {"", "options are not JSON: The document is empty. (at offset 0)"},
      {"{\"challenge\":", "options are not JSON: Invalid value. (at offset 13)"},
      {with(ok, rp, user, algs) + " {}",
       "options are not JSON: The document root must not be "
       "followed by other values. (at offset " +
           std::to_string(with(ok, rp, user, algs).size() + 1) + ")"},
      {"[]", "options must be a JSON object"},
      {"{\"challenge\":\"\xC3\"}",
       "options are not JSON: Invalid encoding in string. (at offset 14)"},
      {with("", rp, user, algs), "missing member `challenge`"},
      {with(R"("challenge":5)", rp, user, algs), "`challenge` must be a string"},
      {with(R"("challenge":"AA==x")", rp, user, algs), "`challenge` is not base64url"},
      {with(R"("challenge":"")", rp, user, algs), "`challenge` must not be empty"},
      {with(ok, rp, user, algs, R"("challenge":"AA")"), "duplicate member `challenge`"},
      {with(ok, "", user, algs), "missing member `rp`"},
      {with(ok, R"("rp":"example.com")", user, algs), "`rp` must be an object"},
      {with(ok, R"("rp":{"id":null})", user, algs), "`rp.id` must be a string"},
      {with(ok, R"("rp":{"id":"a.com","id":"b.com"})", user, algs), "duplicate member `rp.id`"},
      {with(ok, R"("rp":{"name":1})", user, algs), "`rp.name` must be a string"},
      {with(ok, rp, "", algs), "missing member `user`"},
      {with(ok, rp, R"("user":{"name":"a"})", algs), "missing member `user.id`"},
      {with(ok, rp, R"("user":{"id":"A+","name":"a"})", algs), "`user.id` is not base64url"},
      {with(ok, rp, R"("user":{"id":"","name":"a"})", algs),
       "`user.id` must be 1 to 64 bytes, not 0"},
      {with(ok, rp, R"("user":{"id":")" + std::string(87, 'A') + "\",\"name\":\"a\"}", algs),
       "`user.id` must be 1 to 64 bytes, not 65"},
      {with(ok, rp, R"("user":{"id":"AA"})", algs), "missing member `user.name`"},
      {with(ok, rp, R"("user":{"id":"AA","name":"\udfff"})", algs),
       "`user.name` is not valid UTF-8"},
      {with(ok, rp, R"("user":{"id":"AA","name":"a","displayName":[]})", algs),
       "`user.displayName` must be a string"},
      {with(ok, rp, user, ""), "missing member `pubKeyCredParams`"},
      {with(ok, rp, user, R"("pubKeyCredParams":{})"), "`pubKeyCredParams` must be an array"},
      {with(ok, rp, user, R"("pubKeyCredParams":[-7])"), "`pubKeyCredParams[0]` must be an object"},
      {with(ok, rp, user, R"("pubKeyCredParams":[{"type":"public-key","alg":-7},{"alg":-8}])"),
       "missing member `pubKeyCredParams[1].type`"},
      {with(ok, rp, user, R"("pubKeyCredParams":[{"type":"public-key","alg":"-7"}])"),
       "`pubKeyCredParams[0].alg` must be a 32-bit integer"},
      {with(ok, rp, user, R"("pubKeyCredParams":[{"type":"public-key","alg":-7.5}])"),
       "`pubKeyCredParams[0].alg` must be a 32-bit integer"},
      {with(ok, rp, user, R"("pubKeyCredParams":[{"type":"public-key","alg":2147483648}])"),
       "`pubKeyCredParams[0].alg` must be a 32-bit integer"},
      {with(ok, rp, user, R"("pubKeyCredParams":[{"type":"other","alg":-7}])"),
       "`pubKeyCredParams` names no algorithm of type \"public-key\""},
      {with(ok, rp, user, algs, R"("excludeCredentials":[{"type":"public-key"}])"),
       "missing member `excludeCredentials[0].id`"},
      {with(ok, rp, user, algs, R"("excludeCredentials":[{"type":"public-key","id":"A"}])"),
       "`excludeCredentials[0].id` is not base64url"},
      {with(ok, rp, user, algs, R"("authenticatorSelection":[])"),
       "`authenticatorSelection` must be an object"},
      {with(ok, rp, user, algs, R"("authenticatorSelection":{"userVerification":true})"),
       "`authenticatorSelection.userVerification` must be a string"},
  };
  // Proves that the unmodified parts are accepted, so that a failure in the table comes from the
  // part a case replaces and not from the shared ones.
  ASSERT_TRUE(read_creation_options(with(ok, rp, user, algs)));
  for (const auto& c : cases) {
    // Adds the JSON to failure messages, since the cases share the same assertion lines.
    SCOPED_TRACE(c.json);
    const Result<CreationOptions> options = read_creation_options(c.json);
    // Stops the whole test if a case is wrongly accepted, because `error()` is meaningful only for
    // a failed result. A mere difference in wording lets the remaining cases run.
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.error);
  }
}

TEST(OptionsReaderTest, NamesTheMemberOfEveryRequestError) {
  const struct {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"rpId":"example.com"})", "missing member `challenge`"},
      {R"({"challenge":"AA","rpId":7})", "`rpId` must be a string"},
      {R"({"challenge":"AA","allowCredentials":null})", "`allowCredentials` must be an array"},
      {R"({"challenge":"AA","allowCredentials":[{"id":"AA"}]})",
       "missing member `allowCredentials[0].type`"},
      {R"({"challenge":"AA","allowCredentials":[{"id":"AA","type":"public-key","id":"AQ"}]})",
       "duplicate member `allowCredentials[0].id`"},
      {R"({"challenge":"AA","userVerification":1})", "`userVerification` must be a string"},
      {R"({"challenge":"AA","rpId":"a\udc00.com"})", "`rpId` is not valid UTF-8"},
      {R"({"challenge":"AA","rpId":"a\ud800.com"})",
       "options are not JSON: The surrogate pair in string is invalid. (at offset 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Result<RequestOptions> options = read_request_options(c.json);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.error);
  }
}

// The nested value belongs to a member the reader has no use for, yet it still has to be parsed to
// find its end. A parser that recursed once per level would need 100000 stack frames here.
TEST(OptionsReaderTest, DeeplyNestedIgnoredMembersDoNotExhaustTheStack) {
  std::string json = R"({"challenge":"AA","extensions":)";
  // Opening and closing brackets balance, so the text is valid JSON and has to be accepted, not
  // merely refused without a crash.
  json += std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(read_request_options(json));
}

TEST(OptionsWriterTest, WrittenOptionsReadBackTheSame) {
  const Result<Origin> origin = parse_origin("https://login.example.com");
  ASSERT_TRUE(origin);
  // The name holds a quote, a backslash, a control character and a non-ASCII letter, which a JSON
  // writer must escape or pass through correctly. The space after `\x01` ends the hex escape.
  CreationOptions creation = make_creation_options(origin.value(), "alice \"a\" \\ \x01 ü");
  EXPECT_EQ(creation.challenge.size(), 32u);
  EXPECT_EQ(creation.user_id.size(), 32u);
  EXPECT_EQ(creation.rp_id, "login.example.com");
  // These defaults differ from the -7 and -257 the reader fills in for an empty list, so a writer
  // that lost the algorithms would fail the comparison below.
  EXPECT_EQ(creation.algorithms, (std::vector<std::int32_t>{-7, -8}));
  // Two calls for the same origin must not share a challenge.
  EXPECT_NE(make_creation_options(origin.value(), "a").challenge, creation.challenge);
  // Sets what a fresh struct might leave at a default. Discouraged is not what the reader assumes
  // for a missing member, so equality shows that the value was really written.
  creation.exclude_credentials = {{1, 2, 3}, {4}};
  creation.user_verification = UserVerification::Discouraged;
  const auto creation_again = read_creation_options(write_creation_options(creation));
  ASSERT_TRUE(creation_again) << creation_again.error();
  EXPECT_EQ(creation_again.value(), creation);

  RequestOptions request = make_request_options(origin.value());
  EXPECT_EQ(request.challenge.size(), 32u);
  EXPECT_TRUE(request.allow_credentials.empty());
  request.allow_credentials = {{9, 9}};
  request.user_verification = UserVerification::Required;
  const auto request_again = read_request_options(write_request_options(request));
  ASSERT_TRUE(request_again) << request_again.error();
  EXPECT_EQ(request_again.value(), request);
  // An unset id has to survive the round trip as unset, not come back as an empty string.
  request.rp_id.reset();
  EXPECT_EQ(read_request_options(write_request_options(request)).value(), request);
}

}  // namespace
}  // namespace webauthn

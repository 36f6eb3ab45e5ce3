// The strict reader: every refusal with its problem, words and place, the duplicate rule both
// ways, and nesting far past the bound read without the stack noticing.
#include "core/json/reader.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace desktop_core::json {
namespace {

using namespace std::string_literals;

TEST(JsonReader, RefusesWhatIsNotOneStrictValue) {
  struct Case {
    std::string text;
    Problem problem;
    std::string detail;  // a part of it
    std::size_t offset;
  };
  const Case cases[] = {
      {R"({"a":)", Problem::NotJson, "Invalid value.", 5},
      {"{} {}", Problem::NotJson, "not be followed by other values", 3},
      {"{}\0{}"s, Problem::NotJson, "not be followed by other values", 2},
      {"{\"a\":\"\xff\"}", Problem::NotJson, "Invalid encoding", 6},
      {R"({"id":"\udc00"})", Problem::LoneSurrogate, "lone surrogate", 14},
      {R"({"id":"\ud800"})", Problem::LoneSurrogate, "surrogate pair in string is invalid", 7},
      {R"({"\udfff":1})", Problem::LoneSurrogate, "lone surrogate", 9},
      {R"({"a":1,"a":2})", Problem::DuplicateMember, "duplicate member `a`", 10},
      {R"({"o":{"x":[{"t":1,"t":2}]}})", Problem::DuplicateMember, "duplicate member `o.x[0].t`",
       21},
      {R"({"x":[1,{},{"t":[],"t":[]}]})", Problem::DuplicateMember, "duplicate member `x[2].t`",
       22},
      {R"([[[[[[1]]]]]])", Problem::TooDeep, "nesting deeper than 5 levels", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rapidjson::Document document;
    const auto error = read(c.text, document, {Duplicates::Refuse, 5});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->problem, c.problem);
    EXPECT_NE(error->detail.find(c.detail), std::string::npos) << error->detail;
    EXPECT_EQ(error->offset, c.offset);
  }
}

TEST(JsonReader, ReadsAWellFormedValueWithEscapedPairsAndKeepsDuplicatesWhenLastWins) {
  rapidjson::Document document;
  ASSERT_FALSE(read(R"( {"e":"\ud83d\ude00","a":[{"k":1},{"k":2}]} )", document));
  EXPECT_STREQ(document["e"].GetString(), "\xf0\x9f\x98\x80");
  // Same names in sibling objects are no duplicates.
  EXPECT_EQ(document["a"][1]["k"].GetInt(), 2);

  rapidjson::Document last;
  ASSERT_FALSE(read(R"({"d":1,"x":{"d":[],"d":[]},"d":2})", last, {Duplicates::LastWins}));
  const auto found = find_member(last, "d", Duplicates::LastWins);
  ASSERT_NE(found.value, nullptr);
  EXPECT_EQ(found.value->GetInt(), 2);
  const auto refused = find_member(last, "d", Duplicates::Refuse);
  EXPECT_TRUE(refused.duplicate);
  EXPECT_EQ(find_member(last, "none", Duplicates::Refuse).value, nullptr);

  // A reader that checks the strings it uses itself.
  rapidjson::Document unchecked;
  EXPECT_FALSE(read(R"({"id":"\udc00"})", unchecked, {Duplicates::Refuse, 4, Texts::Unchecked}));
}

// Texts::Report reads on past a string that is no text and names the first one outside the member
// left to the caller: raw bytes and escapes alike, a lone high escape read as the lone low U+DFFF.
TEST(JsonReader, ReportsTheFirstStringThatIsNoTextOutsideTheMemberLeftToTheCaller) {
  constexpr std::string_view kLeft[] = {"v", "Ok"};
  const Rules rules{Duplicates::LastWins, 8, Texts::Report, kLeft};
  struct Case {
    std::string text;
    std::optional<IllFormedText> reported;  // nullopt: none
  };
  const Case cases[] = {
      {R"({"v":{"Ok":["\udc00","\ud800",{"\udfff":")"
       "\xff"
       R"("}]}})",
       std::nullopt},
      {"{\"v\":{\"Ok\":\"\xff\"}}", std::nullopt},
      // Past the left member, and beside it, strings and names count.
      {R"({"v":{"Ok":"\udc00"},"x":"\ud800"})", IllFormedText{Problem::LoneSurrogate, 33}},
      {R"({"v":{"Ok":1,"\udc00":1}})", IllFormedText{Problem::LoneSurrogate, 21}},
      {"{\"v\":{\"Err\":\"a\xff\"}}", IllFormedText{Problem::InvalidEncoding, 16}},
      {R"({"v":[{"Ok":"\udc00"}]})", IllFormedText{Problem::LoneSurrogate, 20}},
      {R"({"x":{"v":{"Ok":"\udc00"}}})", IllFormedText{Problem::LoneSurrogate, 24}},
      // Only the first is named; an escaped backslash is no escape.
      {R"({"a":"\\ud800\ud800x","b":"\udc00"})", IllFormedText{Problem::LoneSurrogate, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rapidjson::Document document;
    std::optional<IllFormedText> reported = IllFormedText{};  // emptied when there is none
    ASSERT_FALSE(
        read(c.text, document, rules, static_cast<rapidjson::CrtAllocator*>(nullptr), &reported));
    ASSERT_EQ(reported.has_value(), c.reported.has_value());
    if (reported) {
      EXPECT_EQ(reported->problem, c.reported->problem);
      EXPECT_EQ(reported->offset, c.reported->offset);
    }
  }

  // A lone high escape decodes as the lone low U+DFFF; a pair, also right after it, as its one
  // character.
  rapidjson::Document document;
  ASSERT_FALSE(read(R"(["\uD800\uD83D\uDE00","\uDBFF\\uDC00","\uD800\u0041"])", document, rules));
  EXPECT_EQ(std::string(document[0].GetString()), "\xED\xBF\xBF\xF0\x9F\x98\x80");
  EXPECT_EQ(std::string(document[1].GetString()), "\xED\xBF\xBF\\uDC00");
  EXPECT_EQ(std::string(document[2].GetString()),
            "\xED\xBF\xBF"
            "A");

  // Reported also when the text is then refused; cut short inside an escape, it is only refused.
  std::optional<IllFormedText> reported;
  const auto error = read(R"({"x":"\udc00",)", document, rules,
                          static_cast<rapidjson::CrtAllocator*>(nullptr), &reported);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->problem, Problem::NotJson);
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->offset, 13u);
  for (const char* cut : {R"(["\uD8)", R"(["\uD800\u)", R"(["\uD800\)"}) {
    SCOPED_TRACE(cut);
    EXPECT_TRUE(read(cut, document, rules));
  }
}

// Far deeper than any stack frame per level would survive (a million levels fit one 1 MiB
// message twice over), refused at the bound with little memory.
TEST(JsonReader, RefusesDeepNestingAtTheBound) {
  for (const char* open : {"[", "{\"a\":"}) {
    SCOPED_TRACE(open);
    std::string text;
    for (int i = 0; i < 500000; ++i) {
      text += open;
    }
    rapidjson::Document document;
    const auto error = read(text, document);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->problem, Problem::TooDeep);
    EXPECT_EQ(error->detail, "nesting deeper than 64 levels");
  }
  std::string at_bound = std::string(64, '[') + std::string(64, ']');
  rapidjson::Document document;
  EXPECT_FALSE(read(at_bound, document));
}

}  // namespace
}  // namespace desktop_core::json

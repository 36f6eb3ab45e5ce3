// The strict reader: every refusal with its problem, words and place, the duplicate rule both
// ways, and nesting far past the bound read without the stack noticing.
#include "core/json/reader.hpp"

#include <string>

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

// The wrappers' handling of the buffers the glue hands out, with glue functions that stand in for
// answers the real ones cannot be made to give (invalid UTF-8, embedded NUL bytes).
#include "objc/desktop_objc.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objc/objc_string.hpp"

namespace desktop_objc {
namespace {

// What the fake glue hands out next, and what it saw. Plain function pointers cannot capture, so
// the fake keeps its state here; the fixture resets it for every test.
struct FakeGlue {
  static inline std::string answer;
  static inline std::vector<std::string> identifiers_asked;
  static inline std::vector<char*> handed_out;
  static inline std::vector<char*> released;

  static ObjCString hand_out() {
    // The buffer holds the whole answer, embedded NUL bytes included.
    ObjCString value = nsStringToObjCString(answer);
    handed_out.push_back(value.data);
    return value;
  }
  static ObjCString container(const char* identifier) {
    identifiers_asked.emplace_back(identifier);
    return hand_out();
  }
  static void release(ObjCString* value) {
    released.push_back(value->data);
    freeObjCString(value);
  }
  static GlueFunctions functions() { return {hand_out, hand_out, container, release}; }
};

class DesktopObjc : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeGlue::answer.clear();
    FakeGlue::identifiers_asked.clear();
    FakeGlue::handed_out.clear();
    FakeGlue::released.clear();
  }
  void ExpectEachBufferReleasedOnce() { EXPECT_EQ(FakeGlue::released, FakeGlue::handed_out); }
};

TEST_F(DesktopObjc, TakesValidUtf8UpToTheFirstNulAndRejectsTheRest) {
  struct Case {
    std::string bytes;
    std::optional<std::string> taken;
  };
  const Case cases[] = {
      {"TEAM.com.quorvalin.desktop", "TEAM.com.quorvalin.desktop"},
      {"gr\xC3\xBC\xC3\x9F"
       "e \xE6\x9D\xB1 \xF0\x9F\x94\x91",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE6\x9D\xB1 \xF0\x9F\x94\x91"},
      {std::string("ab\0\xFF", 4), "ab"},
      {"", ""},
      {"a\xC3", std::nullopt},             // truncated sequence
      {"\xC3\x28", std::nullopt},          // bad continuation
      {"\xC0\xAF", std::nullopt},          // overlong '/'
      {"\xE0\x80\xAF", std::nullopt},      // overlong three-byte form
      {"\xED\xA0\x80", std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // past U+10FFFF
      {"\x80", std::nullopt},              // stray continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    SetUp();
    FakeGlue::answer = c.bytes;
    EXPECT_EQ(take_objc_string(FakeGlue::hand_out(), FakeGlue::release), c.taken);
    ExpectEachBufferReleasedOnce();
  }
}

TEST_F(DesktopObjc, WrappersReturnNothingForEmptyOrInvalidAnswers) {
  const auto glue = FakeGlue::functions();
  for (const std::string answer : {"", "\xFF", "value"}) {
    SCOPED_TRACE(::testing::PrintToString(answer));
    FakeGlue::answer = answer;
    const auto expected = answer == "value" ? std::optional<std::string>("value") : std::nullopt;
    EXPECT_EQ(app_group_id(glue), expected);
    EXPECT_EQ(bundle_identifier(glue), expected);
    EXPECT_EQ(app_group_container_path("TEAM.g", glue), expected);
  }
  EXPECT_EQ(FakeGlue::handed_out.size(), 9u);
  ExpectEachBufferReleasedOnce();
}

TEST_F(DesktopObjc, ContainerLookupPassesTheIdentifierAndRefusesEmbeddedNul) {
  const auto glue = FakeGlue::functions();
  FakeGlue::answer = "/home/u/Library/Group Containers/TEAM.g";
  EXPECT_EQ(app_group_container_path("TEAM.g", glue), FakeGlue::answer);
  EXPECT_EQ(app_group_container_path(std::string("TEAM\0g", 6), glue), std::nullopt);
  EXPECT_EQ(FakeGlue::identifiers_asked, std::vector<std::string>{"TEAM.g"});
  ExpectEachBufferReleasedOnce();
}

TEST(ObjCStringBuffer, CountsUtf8BytesPlusTheNul) {
  const std::string text = "\xE6\x9D\xB1\xE4\xBA\xAC";  // two characters, six bytes
  for (const std::string& value : {text, std::string()}) {
    SCOPED_TRACE(value);
    ObjCString buffer = nsStringToObjCString(value);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, value.size() + 1);
    EXPECT_EQ(std::memcmp(buffer.data, value.c_str(), buffer.size), 0);
    freeObjCString(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
  }
  freeObjCString(nullptr);  // tolerated
}

}  // namespace
}  // namespace desktop_objc

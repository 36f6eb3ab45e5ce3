/*
 * Pins the exact JSON that ClientAnnouncement::to_json writes for each kind of client, member
 * order and spacing included, because the text is compared as a whole rather than parsed back.
 */
#include "core/ipc/wire/announcement.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace desktop_core::ipc {
namespace {

TEST(ClientAnnouncement, WritesTheExactTextOfEveryKind) {
  struct Case {
    ClientType client_type;
    std::string json;
  };
  const std::vector<Case> cases = {
      {ClientType::cli(), R"({"clientType":"cli"})"},
      {ClientType::chrome("abcdef"), R"({"clientType":"chrome","extensionId":"abcdef"})"},
      {ClientType::firefox("addon@example.org"),
       R"({"clientType":"firefox","extensionId":"addon@example.org"})"},
      {ClientType::autofill(), R"({"clientType":"autofill"})"},
      {ClientType::unknown(), R"({"clientType":"unknown"})"},
      // Standard JSON escaping; non-ASCII stays UTF-8; an empty id is still written.
      {ClientType::chrome("a\"b\\c\n\x01/\xC3\xA9"),
       R"({"clientType":"chrome","extensionId":"a\"b\\c\n\u0001/)"
       "\xC3\xA9\"}"},
      {ClientType::firefox(""), R"({"clientType":"firefox","extensionId":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ClientAnnouncement{c.client_type}.to_json(), c.json);
  }
  // 14 bytes up to the colon, 10 for the quoted kind and 1 for the closing brace.
  EXPECT_EQ(ClientAnnouncement{ClientType::autofill()}.to_json().size(), 25u);
}

}  // namespace
}  // namespace desktop_core::ipc

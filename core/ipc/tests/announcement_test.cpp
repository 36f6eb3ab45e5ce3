#include "core/ipc/announcement.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace desktop_core::ipc {
namespace {

TEST(ClientAnnouncement, WritesTheExactTextOfEveryKind) {
  struct Case {
    Client client;
    std::string json;
  };
  const std::vector<Case> cases = {
      {Client::cli(), R"({"clientType":"cli"})"},
      {Client::chrome("abcdef"), R"({"clientType":"chrome","extensionId":"abcdef"})"},
      {Client::firefox("addon@example.org"),
       R"({"clientType":"firefox","extensionId":"addon@example.org"})"},
      {Client::autofill(), R"({"clientType":"autofill"})"},
      {Client::unknown(), R"({"clientType":"unknown"})"},
      // Standard JSON escaping; non-ASCII stays UTF-8; an empty id is still written.
      {Client::chrome("a\"b\\c\n\x01/\xC3\xA9"),
       R"({"clientType":"chrome","extensionId":"a\"b\\c\n\u0001/)"
       "\xC3\xA9\"}"},
      {Client::firefox(""), R"({"clientType":"firefox","extensionId":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ClientAnnouncement{c.client}.to_json(), c.json);
  }
  EXPECT_EQ(ClientAnnouncement{Client::autofill()}.to_json().size(), 25u);
}

}  // namespace
}  // namespace desktop_core::ipc

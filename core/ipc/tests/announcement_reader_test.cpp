/*
 * Feeds announcement texts to read_announcement and checks both halves of what it returns. One
 * table holds texts that must give a client type and an empty error, another holds texts that must
 * give no announcement and an exact error text, and a last test covers input that is extreme in
 * depth or holds a NUL byte. The error texts are compared whole, byte offsets included, so a
 * change of wording or of parser shows up here.
 */
#include "core/ipc/wire/announcement_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace desktop_core::ipc {
namespace {

struct Accepted {
  std::string text;
  ClientType client_type;
};

TEST(AnnouncementReader, AcceptsEveryKindInAnyLayout) {
  const std::vector<Accepted> cases = {
      {R"({"clientType":"cli"})", ClientType::cli()},
      {R"({"clientType":"autofill"})", ClientType::autofill()},
      {R"({"clientType":"unknown"})", ClientType::unknown()},
      {R"({"clientType":"chrome","extensionId":"abc"})", ClientType::chrome("abc")},
      {R"({"extensionId":"x","clientType":"firefox"})", ClientType::firefox("x")},
      {R"({"clientType":"firefox","extensionId":"x","extra":1})", ClientType::firefox("x")},
      {" \n\t{ \"clientType\" : \"autofill\" }\r\n ", ClientType::autofill()},
      {R"({"clientType":"chrome","extensionId":"\u00e9\"q"})", ClientType::chrome("\xC3\xA9\"q")},
      {R"({"clientType":"chrome","extensionId":"\uD83D\uDE00"})",
       ClientType::chrome("\xF0\x9F\x98\x80")},  // a surrogate pair is one character
      {R"({"clientType":"cli","extensionId":7})", ClientType::cli()},  // ignored for this kind
      {R"({"nested":{"clientType":"x"},"clientType":"autofill"})", ClientType::autofill()},
      // A long decimal in an ignored member (it once crashed the number parser).
      {R"({"clientType":"cli","n":0.)" + std::string(800, '0') + "1}", ClientType::cli()},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const AnnouncementRead read = read_announcement(c.text);
    // Has to be an ASSERT: it leaves the test before the next line would dereference an empty
    // optional.
    ASSERT_TRUE(read.announcement) << read.error;
    EXPECT_EQ(read.announcement->client_type, c.client_type);
    EXPECT_EQ(read.error, "");
  }
}

struct Refused {
  std::string text;
  std::string error;
};

TEST(AnnouncementReader, RefusesWithTheReason) {
  const std::vector<Refused> cases = {
      {"", "invalid JSON at offset 0: The document is empty."},
      {R"({"clientType":"autofill"} x)",
       "invalid JSON at offset 26: The document root must not be followed by other values."},
      {R"({"clientType":"autofill"}{})",
       "invalid JSON at offset 25: The document root must not be followed by other values."},
      {R"({"clientType":"autofill")",
       "invalid JSON at offset 24: Missing a comma or '}' after an object member."},
      {R"(["clientType","autofill"])", "announcement is not a JSON object"},
      {R"("autofill")", "announcement is not a JSON object"},
      {"{}", "missing member \"clientType\""},
      {R"({"clienttype":"cli"})", "missing member \"clientType\""},
      {R"({"clientType":1})", "member \"clientType\" is not a string"},
      {R"({"clientType":"Autofill"})",
       "unknown client type \"Autofill\", expected one of cli, chrome, firefox, autofill, unknown"},
      {R"({"clientType":"chrome"})", "missing member \"extensionId\""},
      {R"({"clientType":"firefox","extensionId":null})", "member \"extensionId\" is not a string"},
      {R"({"clientType":"cli","clientType":"autofill"})",
       "member \"clientType\" given more than once"},
      {R"({"clientType":"chrome","extensionId":"a","extensionId":"b"})",
       "member \"extensionId\" given more than once"},
      {"{\"clientType\":\"cli\xFF\"}", "invalid JSON at offset 18: Invalid encoding in string."},
      // Escapes that stand for no character: a lone low surrogate decodes to ill-formed UTF-8
      // wherever it is, a lone high one is no pair.
      {R"({"clientType":"chrome","extensionId":"\uDF0c"})",
       "invalid JSON at offset 45: a \\u escape names a lone surrogate"},
      {R"({"clientType":"cli","n\uDC00":1})",
       "invalid JSON at offset 29: a \\u escape names a lone surrogate"},
      {R"({"clientType":"cli","x":["\uDFFF\uD800"]})",
       "invalid JSON at offset 32: The surrogate pair in string is invalid."},
      {R"({"clientType":"firefox","extensionId":"\uD800x"})",
       "invalid JSON at offset 39: The surrogate pair in string is invalid."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const AnnouncementRead read = read_announcement(c.text);
    EXPECT_FALSE(read.announcement);
    EXPECT_EQ(read.error, c.error);
  }
}

TEST(AnnouncementReader, SurvivesDeepNestingAndEmbeddedNul) {
  // The brackets are never closed, so the text is invalid at whatever depth the reader gives up;
  // just the refusal is checked, not its wording.
  const std::string deep = R"({"clientType":"cli","x":)" + std::string(100000, '[');
  EXPECT_FALSE(read_announcement(deep).announcement);

  // The explicit length keeps the NUL and the brace after it. Built from the bare literal, the
  // string would end after 20 bytes and be a valid announcement.
  const std::string with_nul("{\"clientType\":\"cli\"}\0{", 22);
  EXPECT_EQ(read_announcement(with_nul).error, "invalid JSON at offset 20: unexpected NUL byte");
}

}  // namespace
}  // namespace desktop_core::ipc

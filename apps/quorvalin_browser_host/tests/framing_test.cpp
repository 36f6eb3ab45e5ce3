// The frame reader on a real pipe: what it makes of well-formed, oversized and broken streams.
#include "apps/quorvalin_browser_host/framing.hpp"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace browser_host {
namespace {

// A bare length in native byte order, with no body attached, so that a case can announce more
// bytes than it sends.
std::string prefix(std::uint32_t length) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

// Reads every outcome of `bytes` until the stream's end, writing on a thread of its own (a pipe
// holds less than a big message).
std::vector<ReadOutcome> read_all(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The writer closes its end when done; without that the reader would wait for more bytes instead
  // of seeing the end of the stream.
  std::thread writer([&] {
    write_all(ends[1], bytes);
    ::close(ends[1]);
  });
  std::vector<ReadOutcome> outcomes;
  for (;;) {
    outcomes.push_back(read_message(ends[0]));
    // Only these two outcomes end a stream. An oversized message does not, so reading goes on
    // after it.
    if (std::holds_alternative<EndOfInput>(outcomes.back()) ||
        std::holds_alternative<BrokenStream>(outcomes.back())) {
      break;
    }
  }
  writer.join();
  ::close(ends[0]);
  return outcomes;
}

TEST(Framing, MessagesFollowEachOtherUpToTheLimit) {
  const std::string largest(kMaxMessageBytes, 'a');
  // The empty message in the middle must come out as a message and not be taken for the end: three
  // messages and the end make four outcomes.
  const auto outcomes = read_all(frame("{}") + frame("") + frame(largest));
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(std::get<Message>(outcomes[0]).text, "{}");
  EXPECT_EQ(std::get<Message>(outcomes[1]).text, "");
  EXPECT_EQ(std::get<Message>(outcomes[2]).text, largest);
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(outcomes[3]));
  // Native byte order: "{}" is 02 00 00 00 on this machine's little-endian order.
  EXPECT_EQ(frame("{}"), std::string("\x02\x00\x00\x00{}", 6));
}

TEST(Framing, AnOversizedMessageIsDroppedAndTheNextOneRead) {
  // The text before the padding is 9 bytes long, so the message is 9 bytes over the limit.
  const std::string oversized = "{\"id\":\"x\"" + std::string(kMaxMessageBytes, ' ');
  const auto outcomes = read_all(frame(oversized) + frame("next"));
  ASSERT_EQ(outcomes.size(), 3u);
  const auto& dropped = std::get<Oversized>(outcomes[0]);
  EXPECT_EQ(dropped.length, oversized.size());
  // Only the start of a dropped message is kept, while `length` still reports its full size.
  EXPECT_EQ(dropped.head, oversized.substr(0, kOversizedHeadBytes));
  EXPECT_EQ(std::get<Message>(outcomes[1]).text, "next");
}

TEST(Framing, BrokenStreamsSayWhereTheyBroke) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // Each row ends the stream at a different point. prefix(5) + "ab" announces 5 bytes and delivers
  // 2; the last row announces one byte more than the limit, 1048577, so the stream ends while an
  // oversized message is being skipped.
  const Case cases[] = {
      {"one byte of a prefix", std::string(1, '\x05'), "inside a length prefix (1 of 4 bytes)"},
      {"three bytes of a prefix", prefix(5).substr(0, 3), "inside a length prefix (3 of 4 bytes)"},
      {"a short message", prefix(5) + "ab", "after 2 of the 5 bytes its length prefix announced"},
      {"a prefix alone", prefix(1), "after 0 of the 1 bytes"},
      {"a short oversized message", prefix(kMaxMessageBytes + 1) + "ab",
       "inside a message of 1048577 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A whole message goes first, to show that the break does not cost what arrived before it.
    const auto outcomes = read_all(frame("first") + c.bytes);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(std::get<Message>(outcomes[0]).text, "first");
    const auto* broken = std::get_if<BrokenStream>(&outcomes[1]);
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(broken->reason.find(c.reason), std::string::npos) << broken->reason;
  }
}

}  // namespace
}  // namespace browser_host

// The codec over a real socket pair: one end wrapped in FramedStream, the other a plain blocking
// socket that the test writes and reads byte by byte as a peer would.
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ipc/wire/framed_stream.hpp"

namespace desktop_core::ipc {

void PrintTo(const FrameRead& read, std::ostream* out) {
  constexpr const char* kKinds[] = {"Payload", "End", "Error"};
  *out << kKinds[static_cast<int>(read.kind)] << "("
       << ::testing::PrintToString(read.text.size() > 80 ? read.text.substr(0, 80) + "..."
                                                         : read.text)
       << ")";
}

namespace {

std::string frame(std::string_view payload) {
  std::string out;
  EXPECT_EQ(encode_frame(payload, out), std::nullopt);
  return out;
}

// A FramedStream on one end of a socket pair and the raw descriptor of the other end.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    stream_.emplace(
        asio::local::stream_protocol::socket(io_, asio::local::stream_protocol(), fds[0]));
  }
  void TearDown() override { close_peer(); }

  void close_peer() {
    if (peer_ >= 0) {
      ::close(peer_);
      peer_ = -1;
    }
  }

  // Writes `bytes` from another thread (a big frame does not fit the socket buffer) and then
  // closes the peer's end if asked to.
  std::thread write_from_peer(std::string bytes, bool then_close) {
    return std::thread([this, bytes = std::move(bytes), then_close] {
      std::size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = ::write(peer_, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
      }
      if (then_close) {
        ::shutdown(peer_, SHUT_WR);
      }
    });
  }

  // Reads frames until End or Error.
  std::vector<FrameRead> read_all() {
    auto reads = asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<std::vector<FrameRead>> {
          std::vector<FrameRead> out;
          while (true) {
            out.push_back(co_await stream_->read_frame());
            if (out.back().kind != FrameRead::Kind::Payload) {
              co_return out;
            }
          }
        },
        asio::use_future);
    io_.run();
    io_.restart();
    return reads.get();
  }

  std::optional<std::string> write(std::string payload) {
    auto result = asio::co_spawn(
        io_,
        [this, payload = std::move(payload)]() -> asio::awaitable<std::optional<std::string>> {
          co_return co_await stream_->write_frame(payload);
        },
        asio::use_future);
    io_.run();
    io_.restart();
    return result.get();
  }

  // Everything the peer receives until the stream's end is closed.
  std::string peer_receives_all() {
    std::string got;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(peer_, buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  static FrameRead payload(std::string text) { return {FrameRead::Kind::Payload, std::move(text)}; }
  static FrameRead end() { return {FrameRead::Kind::End, {}}; }
  static FrameRead error(std::string text) { return {FrameRead::Kind::Error, std::move(text)}; }

  asio::io_context io_;
  std::optional<FramedStream> stream_;
  int peer_ = -1;
};

TEST_F(CodecTest, ReadsFramesOfEverySizeThenTheEnd) {
  const std::string big(kMaxFramePayload, 'b');  // spans many socket reads
  std::thread writer = write_from_peer(frame("hello") + frame("") + frame(big) + frame("x"), true);
  const std::vector<FrameRead> reads = read_all();
  writer.join();
  EXPECT_EQ(reads, (std::vector<FrameRead>{payload("hello"), payload(""), payload(big),
                                           payload("x"), end()}));
}

TEST_F(CodecTest, ReportsMalformedStreamsAsReadErrors) {
  struct Case {
    const char* name;
    std::string wire;
    std::vector<FrameRead> reads;
  };
  const std::string oversize_length("\x01\x00\x10\x00", 4);  // 1,048,577
  const std::vector<Case> cases = {
      {"ends inside a frame",
       frame("ok") + std::string("\x05\x00\x00\x00he", 6),
       {payload("ok"), error("bytes remaining on stream")}},
      {"oversize length", oversize_length + "abc", {error("frame size too big")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::thread writer = write_from_peer(c.wire, true);
    EXPECT_EQ(read_all(), c.reads);
    writer.join();
  }
}

TEST_F(CodecTest, WritesWholeFramesAndRefusesOversizeOnes) {
  EXPECT_EQ(write("hello"), std::nullopt);
  EXPECT_EQ(write(""), std::nullopt);
  EXPECT_EQ(write(std::string(kMaxFramePayload + 1, 'x')), "frame size too big");
  stream_->close();
  EXPECT_EQ(peer_receives_all(), std::string("\x05\x00\x00\x00hello\x00\x00\x00\x00", 13));
}

TEST_F(CodecTest, WriteToAClosedPeerFailsWithTheSocketText) {
  close_peer();
  EXPECT_EQ(write("hello"), "Broken pipe");
}

TEST_F(CodecTest, CloseEndsAnOutstandingRead) {
  auto read = asio::co_spawn(io_, stream_->read_frame(), asio::use_future);
  io_.poll();  // the read is now waiting on the socket
  stream_->close();
  io_.run();
  EXPECT_EQ(read.get(), error("Operation aborted."));
}

}  // namespace
}  // namespace desktop_core::ipc

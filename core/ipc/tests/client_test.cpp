// The client connection against a real listening Unix socket. The server side is written with
// plain blocking sockets, byte by byte, so every test sees exactly what goes over the wire.
#include "core/ipc/client.hpp"

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/eventlog/capture.hpp"
#include "core/ipc/wire/frame_codec.hpp"
#include "testing/temporary_directory.hpp"

namespace desktop_core::ipc::client {
namespace {

constexpr const char* kTarget = "desktop_core::ipc::client";
const std::string kConnected = kConnectedCommand;
const std::string kDisconnected = kDisconnectedCommand;

std::string frame(std::string_view payload) {
  std::string out;
  EXPECT_EQ(encode_frame(payload, out), std::nullopt);
  return out;
}

// A blocking Unix-domain socket descriptor, closed on destruction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  int get() const { return fd_; }

  void write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0) << std::strerror(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Exactly `count` bytes, or fewer if the stream ends first.
  std::string read_exactly(std::size_t count) const {
    std::string got(count, '\0');
    std::size_t at = 0;
    while (at < count) {
      const ssize_t n = ::read(fd_, got.data() + at, count - at);
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    got.resize(at);
    return got;
  }
  // One frame's payload, read as a desktop peer would.
  std::string read_frame() const {
    const std::string header = read_exactly(4);
    EXPECT_EQ(header.size(), 4u);
    std::size_t length = 0;
    for (int i = 3; i >= 0; --i) {
      length = (length << 8) | static_cast<unsigned char>(header[static_cast<std::size_t>(i)]);
    }
    return read_exactly(length);
  }
  bool at_end() const { return read_exactly(1).empty(); }

 private:
  int fd_;
};

// A listening socket in a fresh short temporary directory, the client's io_context on a thread
// of its own, and the two channels of capacity 32 as the provider client makes them.
class ClientTest : public ::testing::Test {
 public:  // the tables of cases below act on the fixture
  void SetUp() override {
    directory_.emplace();
    dir_ = directory_->path().native();
    path_ = dir_ + "/s.af";
    auto [in_tx, in_rx] = make_channel<std::string>(32);
    auto [out_tx, out_rx] = make_channel<std::string>(32);
    incoming_tx_ = std::move(in_tx);
    incoming_ = std::move(in_rx);
    outgoing_ = std::move(out_tx);
    outgoing_rx_ = std::move(out_rx);
    io_ = std::make_unique<asio::io_context>(1);
  }
  void TearDown() override {
    outgoing_.reset();
    if (io_thread_.joinable()) {
      io_thread_.join();
    }
    directory_.reset();
  }

  void listen() {
    listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_.get(), 4), 0);
  }

  // Starts the connection task with the given path (the fixture's by default).
  void start(std::optional<std::string> path = std::nullopt,
             ClientAnnouncement announcement = {ClientType::autofill()}) {
    result_ = asio::co_spawn(*io_,
                             run_connection(path.value_or(path_), std::move(announcement),
                                            std::move(incoming_tx_), std::move(outgoing_rx_)),
                             asio::use_future);
    io_thread_ = std::thread([this] { io_->run(); });
  }

  // Accepts the client and checks its announcement, then waits for {"command":"connected"}.
  Fd accept_announced() {
    Fd peer(::accept(listener_.get(), nullptr, nullptr));
    EXPECT_EQ(peer.read_exactly(29),
              std::string("\x19\x00\x00\x00", 4) + R"({"clientType":"autofill"})");
    EXPECT_EQ(incoming_.blocking_receive(), kConnected);
    return peer;
  }

  // What the task puts into the incoming channel from now until it releases its end.
  std::vector<std::string> rest_of_incoming() {
    std::vector<std::string> texts;
    while (auto text = incoming_.blocking_receive()) {
      texts.push_back(*text);
    }
    return texts;
  }

  std::optional<std::string> result() {
    EXPECT_EQ(result_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return result_.get();
  }

  // The messages this connection logged, in order.
  std::vector<std::string> logged() const {
    std::vector<std::string> messages;
    for (const eventlog::Event& e : capture_.events()) {
      if (e.target == kTarget) {
        messages.push_back(e.message);
      }
    }
    return messages;
  }

  eventlog::CaptureSink capture_;
  eventlog::ScopedCapture scoped_{capture_};
  std::optional<test_support::TemporaryDirectory> directory_;  // fresh for each SetUp
  std::string dir_;
  std::string path_;
  Fd listener_;
  std::unique_ptr<asio::io_context> io_;
  std::thread io_thread_;
  std::future<std::optional<std::string>> result_;
  Sender<std::string> incoming_tx_;
  Receiver<std::string> incoming_;
  Sender<std::string> outgoing_;
  Receiver<std::string> outgoing_rx_;
};

TEST_F(ClientTest, AnnouncesItselfThenRelaysBothWays) {
  listen();
  start();
  Fd peer = accept_announced();
  const std::vector<eventlog::Event> attempts = capture_.find(kTarget, "Attempting to connect");
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(eventlog::field(attempts[0], "path"), eventlog::quoted(path_));
  const auto connected = capture_.find(kTarget, "Connected");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(eventlog::field(connected[0], "path"), eventlog::quoted(path_));

  // Outgoing: one frame per string, byte for byte, the limit included.
  const std::string biggest(kMaxFramePayload, 'm');
  for (const std::string& text : {std::string("hello"), std::string(), biggest}) {
    ASSERT_EQ(outgoing_.blocking_send(text), std::nullopt);
  }
  EXPECT_EQ(peer.read_exactly(9), std::string("\x05\x00\x00\x00hello", 9));
  EXPECT_EQ(peer.read_exactly(4), std::string(4, '\0'));
  EXPECT_EQ(peer.read_frame(), biggest);

  // Incoming: two frames in one write, one frame dribbled out byte by byte, ill-formed UTF-8.
  peer.write_all(frame("one") + frame("two"));
  const std::string dribbled = frame(R"({"sequence_number":1})");
  for (char byte : dribbled) {
    peer.write_all(std::string_view(&byte, 1));
  }
  peer.write_all(frame("\x61\xFF\x62"));
  peer.write_all(frame(biggest));
  for (const std::string& expected :
       {std::string("one"), std::string("two"), std::string(R"({"sequence_number":1})"),
        std::string("a\xEF\xBF\xBD"
                    "b"),
        biggest}) {
    EXPECT_EQ(incoming_.blocking_receive(), expected);
  }
  outgoing_.reset();
  EXPECT_EQ(result(), std::nullopt);
}

// A server that writes without reading while our own write waits for it must not deadlock us:
// the socket is still drained while a frame is being written, and the frames read meanwhile are
// handed on, in order, once the write is done.
TEST_F(ClientTest, KeepsReadingWhileAWriteWaitsForTheServer) {
  listen();
  start();
  Fd peer = accept_announced();
  const std::string big(kMaxFramePayload, 'o');
  for (int i = 0; i < 8; ++i) {  // 8 MiB: far more than the socket holds
    ASSERT_EQ(outgoing_.blocking_send(big), std::nullopt);
  }
  std::string answers;
  for (int i = 0; i < 64; ++i) {  // 2 MiB the other way, written before reading anything
    answers += frame(std::to_string(i) + std::string(32 * 1024, 'i'));
  }
  std::future<void> written = std::async(std::launch::async, [&] { peer.write_all(answers); });
  if (written.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ::shutdown(peer.get(), SHUT_RDWR);  // ends the deadlock so that the test can finish
    FAIL() << "the client stopped reading while it was writing";
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(peer.read_frame(), big);
  }
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(incoming_.blocking_receive(), std::to_string(i) + std::string(32 * 1024, 'i'));
  }
  outgoing_.reset();
  EXPECT_EQ(result(), std::nullopt);
}

TEST_F(ClientTest, AnnouncesWhatItIsGiven) {
  listen();
  start(std::nullopt, {ClientType::chrome("ext")});
  Fd peer(::accept(listener_.get(), nullptr, nullptr));
  EXPECT_EQ(peer.read_frame(), R"({"clientType":"chrome","extensionId":"ext"})");
}

// How each ending looks from outside: the result, what follows {"command":"connected"} on the
// incoming channel before it closes, and what was logged after "Connected".
struct Ending {
  const char* name;
  std::function<void(ClientTest&, Fd& peer)> act;
  std::optional<std::string> result;
  std::vector<std::string> incoming;
  std::vector<std::string> log;
  std::string logged_error;  // the `error` field of "Error reading from IPC server"
};

TEST_F(ClientTest, EndsAsEachCaseRequires) {
  const std::string oversize_length("\x01\x00\x10\x00", 4);
  const std::vector<Ending> endings = {
      {"outgoing channel closed",
       [](ClientTest& t, Fd&) { t.outgoing_.reset(); },
       std::nullopt,
       {kDisconnected},
       {"Client channel closed"},
       ""},
      {"server closes cleanly after a frame",
       [](ClientTest&, Fd& peer) {
         peer.write_all(frame("last"));
         peer.reset();
       },
       std::nullopt,
       {"last", kDisconnected},
       {"Connection closed"},
       ""},
      {"oversize length",
       [&](ClientTest&, Fd& peer) { peer.write_all(oversize_length); },
       std::nullopt,
       {kDisconnected},
       {"Error reading from IPC server"},
       "frame size too big"},
      {"server closes inside a frame",
       [](ClientTest&, Fd& peer) {
         peer.write_all(std::string("\x05\x00\x00\x00he", 6));
         peer.reset();
       },
       std::nullopt,
       {kDisconnected},
       {"Error reading from IPC server"},
       "bytes remaining on stream"},
      {"outgoing string one byte too long",
       [](ClientTest& t, Fd&) {
         ASSERT_EQ(t.outgoing_.blocking_send(std::string(kMaxFramePayload + 1, 'x')), std::nullopt);
       },
       "frame size too big",
       {},
       {},
       ""},
      {"write fails",
       [](ClientTest& t, Fd& peer) {
         ::shutdown(peer.get(), SHUT_RD);  // the client's writes now fail; its reads do not end
         ASSERT_EQ(t.outgoing_.blocking_send("lost"), std::nullopt);
       },
       "Broken pipe",
       {},
       {},
       ""},
      {"consumer gone while a message is delivered",
       [](ClientTest& t, Fd& peer) {
         t.incoming_.reset();
         peer.write_all(frame("unwanted"));
       },
       "channel is closed",
       {},
       {},
       ""},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    TearDown();
    SetUp();
    eventlog::CaptureSink capture;
    eventlog::ScopedCapture scoped(capture);
    listen();
    start();
    Fd peer = accept_announced();
    ending.act(*this, peer);
    EXPECT_EQ(result(), ending.result);
    if (incoming_) {
      EXPECT_EQ(rest_of_incoming(), ending.incoming);
    }
    std::vector<std::string> log;
    for (const eventlog::Event& e : capture.events()) {
      if (e.target == kTarget && e.message != "Attempting to connect" && e.message != "Connected") {
        log.push_back(e.message);
        if (e.message == "Error reading from IPC server") {
          EXPECT_EQ(eventlog::field(e, "error"), ending.logged_error);
          EXPECT_EQ(e.level, eventlog::Level::Error);
        }
      }
    }
    EXPECT_EQ(log, ending.log);
    // Both channel ends are released and the socket is closed once the task has completed.
    if (outgoing_) {
      EXPECT_EQ(outgoing_.try_send("after the end"), SendError::Closed);
    }
    if (ending.result != "Broken pipe") {
      EXPECT_TRUE(peer.get() < 0 || peer.at_end());
    }
  }
}

TEST_F(ClientTest, FailsBeforeConnectingWithTheSocketsText) {
  struct Case {
    const char* name;
    std::function<std::string(ClientTest&)> prepare;  // returns the path to connect to
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no socket file", [](ClientTest& t) { return t.path_; }, "No such file or directory"},
      {"nobody listening",
       [](ClientTest& t) {
         t.listen();
         t.listener_.reset();  // the socket file stays, the listener is gone
         return t.path_;
       },
       "Connection refused"},
      {"path too long for a socket address",
       [](ClientTest& t) { return t.dir_ + "/" + std::string(120, 'p'); }, "File name too long"},
      {"empty path", [](ClientTest&) { return std::string(); }, "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    eventlog::CaptureSink capture;
    eventlog::ScopedCapture scoped(capture);
    start(c.prepare(*this));
    EXPECT_EQ(result(), c.error);
    EXPECT_EQ(rest_of_incoming(), std::vector<std::string>{}) << "nothing, not even connected";
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_EQ(capture.events()[0].message, "Attempting to connect");
  }
}

// As root, a server in a child that switches to another user id listens at the path; the client
// must refuse it before it writes anything, as if the connect had failed.
TEST_F(ClientTest, RefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another user id";
  }
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the other user's socket goes in here
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);  // never outlive a failed test
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(10);
    }
    listen();
    if (::write(ready[1], "r", 1) != 1) {
      ::_exit(11);
    }
    Fd peer(::accept(listener_.get(), nullptr, nullptr));
    char byte;
    ::_exit(::read(peer.get(), &byte, 1) == 0 ? 0 : 12);  // closed with nothing written
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not listen";
  ::close(ready[0]);

  start();
  EXPECT_EQ(result(), "the server runs as another user (uid 65534)");
  EXPECT_EQ(rest_of_incoming(), std::vector<std::string>{}) << "nothing, not even connected";
  const std::vector<eventlog::Event> refusals =
      capture_.find(kTarget, "Server of another user refused.");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].level, eventlog::Level::Error);
  EXPECT_EQ(eventlog::field(refusals[0], "uid"), "65534");
  EXPECT_EQ(eventlog::field(refusals[0], "pid"), std::to_string(child));
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"Attempting to connect", "Server of another user refused."}));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user switch, 11: no listener, 12: bytes arrived";
}

TEST_F(ClientTest, ConsumerGoneBeforeConnectedIsAnError) {
  listen();
  incoming_.reset();
  start();
  Fd peer(::accept(listener_.get(), nullptr, nullptr));
  EXPECT_EQ(peer.read_frame(), R"({"clientType":"autofill"})");
  EXPECT_EQ(result(), "channel is closed");
  EXPECT_TRUE(peer.at_end());
}

TEST_F(ClientTest, DroppedWithTheRuntimePutsNoCommand) {
  listen();
  start();
  Fd peer = accept_announced();
  io_->stop();
  io_thread_.join();
  io_.reset();  // destroys the suspended task, as a runtime shutting down does
  EXPECT_EQ(rest_of_incoming(), std::vector<std::string>{});
  EXPECT_TRUE(peer.at_end());
  EXPECT_EQ(outgoing_.try_send("after the end"), SendError::Closed);
}

}  // namespace
}  // namespace desktop_core::ipc::client

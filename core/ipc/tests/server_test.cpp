/*
 * Exercises Server over real Unix sockets in a temporary directory and checks it from three sides:
 * the Message channel its consumer reads, the clients at the other end of the socket, and the
 * event log. A typical test builds a ServerHarness, connects a client, sends an announcement frame
 * and waits for the Connected event, because only then does the connection have a registry entry
 * that send and send_to can reach. It then provokes an ending, an overflow or a refusal and
 * compares events, log fields and return values. Tests about the result of starting call
 * Server::start directly, with an io_context of their own.
 */
#include "core/ipc/server.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/eventlog/capture.hpp"
#include "core/ipc/wire/utf8.hpp"
#include "testing/desktop_server.hpp"
#include "testing/sanitizer.hpp"
#include "testing/temporary_directory.hpp"

namespace desktop_core::ipc::server {
namespace {

using eventlog::CaptureSink;
using eventlog::field;
using test_support::connected;
using test_support::disconnected;
using test_support::RawClient;
using test_support::RealClient;
using test_support::received;
using test_support::ServerHarness;
using test_support::TemporaryDirectory;

// Captures the log before the test body runs, so messages written while a server starts are seen
// too. Tests that repeat a log message over several cases add a capture of their own, since a wait
// on log_ could be satisfied by an earlier case.
class ServerTest : public ::testing::Test {
 protected:
  // The log event with that message, waited for; fails the test if it does not come.
  eventlog::Event logged(std::string_view message) {
    // The server logs from another thread in many tests, so this waits for the event instead of
    // looking once.
    auto event = log_.wait_for(kLogTarget, message);
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that has a return
    // value. A missing event is recorded as a failure here, and the caller goes on with an empty
    // Event.
    EXPECT_TRUE(event) << "no log event \"" << message << "\"";
    return event.value_or(eventlog::Event{});
  }

  // Declared before capture_, which refers to it: members are built in this order and destroyed in
  // reverse, so the capture ends while its sink still exists.
  CaptureSink log_;
  eventlog::ScopedCapture capture_{log_};
  TemporaryDirectory dir_;
  // Built from dir_, so it has to stay below it in the class.
  std::string path_ = dir_.file("s.af");
};

// All cases share one server, so the client number runs on through accepted and refused
// connections alike. The seven cases take 1 to 7, and the accepted ones report 1, 3 and 4.
TEST_F(ServerTest, ChecksTheAnnouncementAndNumbersEveryAcceptedConnection) {
  struct Case {
    std::string first_frame;
    bool accepted;
    std::string log_message;  // for a refused client
    std::string error;
  };
  // The accepted frames show that unknown members, member order and surrounding whitespace do not
  // matter. In the frame with two documents the first is 20 bytes long and a space follows at
  // offset 20, so the error names offset 21. The ill-formed UTF-8 case is logged under a different
  // message from the JSON errors.
  const std::vector<Case> cases = {
      {R"({"clientType":"autofill"})", true, "", ""},
      {R"({"clientType":"chrome"})", false, "Client did not announce itself, dropping connection.",
       "missing member \"extensionId\""},
      {R"({"clientType":"firefox","extensionId":"x","extra":1})", true, "", ""},
      {" {\"extensionId\":\"e\",\"clientType\":\"chrome\"}\n", true, "", ""},
      {R"({"clientType":"cli"} {})", false, "Client did not announce itself, dropping connection.",
       "invalid JSON at offset 21: The document root must not be followed by other values."},
      {"hello", false, "Client did not announce itself, dropping connection.",
       "invalid JSON at offset 0: Invalid value."},
      {"{\"clientType\":\"cli\xFF\"}", false, "Error handling connection",
       *utf8_error("{\"clientType\":\"cli\xFF\"}")},
  };
  ServerHarness harness({path_});
  std::vector<Message> expected;
  std::uint32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_frame);
    ++id;
    // Three refusals carry the same log message. A fresh sink for each case keeps the wait below
    // from returning the refusal of an earlier one.
    CaptureSink log;
    eventlog::ScopedCapture capture(log);
    RawClient client(path_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write_frame(c.first_frame));
    if (c.accepted) {
      // The event carries the announcement exactly as sent, including the leading space and the
      // trailing newline of the fourth case, not a re-serialised form.
      EXPECT_EQ(harness.events().next(), connected(id, c.first_frame));
      client.close();
      // Taking the Disconnected event here leaves the channel empty for the next accepted case,
      // whose first event must be its own Connected.
      EXPECT_EQ(harness.events().next(), disconnected(id));
      continue;
    }
    EXPECT_EQ(client.read_frame().kind, RawClient::Read::End);  // dropped by the server
    const auto refusal = log.wait_for(kLogTarget, c.log_message);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(field(*refusal, "error"), c.error);
    // Only the announcement refusals are checked for a client number; the UTF-8 error is matched
    // by its message and error text alone.
    if (c.log_message != "Error handling connection") {
      EXPECT_EQ(field(*refusal, "client_id"), std::to_string(id));
    }
  }
  // A client that closes before its first frame also took a number, and nothing came of it.
  { RawClient silent(path_); }
  RawClient last(path_);
  ASSERT_TRUE(last.write_frame(R"({"clientType":"unknown"})"));
  // After the seven cases id is 7, the silent client took 8, and this one is therefore 9.
  EXPECT_EQ(harness.events().next(), connected(id + 2, R"({"clientType":"unknown"})"));
}

// Covers the takeover of a socket file that no process listens on any more, ending with a real
// client that connects through the new file.
TEST_F(ServerTest, StartReplacesAStaleSocketWithAnOwnerOnlyOne) {
  test_support::leave_stale_socket(path_);
  // With an empty mask the process removes no permission bits from new files, so the 0600 found
  // below has to come from the server itself. The mask belongs to the whole process and is put
  // back as soon as the server has started.
  const mode_t old_mask = ::umask(0);
  // Held in an optional so that construction can happen between the two umask calls while the
  // harness lives on to the end of the test.
  std::optional<ServerHarness> harness;
  harness.emplace(std::vector<std::string>{path_});
  ::umask(old_mask);

  EXPECT_EQ(logged("Removing existing IPC socket at: " + path_).fields.size(), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  RealClient client(path_, ClientAnnouncement{ClientType::autofill()});
  EXPECT_TRUE(client.await_connected());
  EXPECT_EQ(harness->events().next(), connected(1, R"({"clientType":"autofill"})"));
}

// Each case puts something other than a plain socket at the path, then requires start to fail and
// the entry to be the same one afterwards. A link counts as a link even when its target is a stale
// socket that would be replaced if named directly.
TEST_F(ServerTest, StartLeavesAnythingButASocketInPlace) {
  const std::string notes = dir_.file("notes.txt");
  { std::ofstream(notes) << "keep me"; }
  const std::string stale = dir_.file("stale");
  test_support::leave_stale_socket(stale);
  struct Case {
    std::string name;
    std::function<int(const std::string&)> make;  // 0 on success
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"regular file", [](const std::string& p) { return (std::ofstream(p) << "mine") ? 0 : -1; },
       "regular file"},
      {"link to a file", [&](const std::string& p) { return ::symlink(notes.c_str(), p.c_str()); },
       "symbolic link"},
      {"link to a stale socket",
       [&](const std::string& p) { return ::symlink(stale.c_str(), p.c_str()); }, "symbolic link"},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }, "directory"},
      {"named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }, "named pipe"},
  };
  auto [sender, receiver] = make_channel<Message>(4);
  // Nothing runs this context, so the results come from Server::start itself and not from a task
  // it left behind.
  asio::io_context context(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case in the vector makes the path unique. It is computed from the element's
    // address, so the loop variable must stay a reference; a copy would not lie inside the vector.
    const std::string path = dir_.file("s." + std::to_string(&c - cases.data()));
    ASSERT_EQ(c.make(path), 0) << std::strerror(errno);
    struct stat before {};
    // lstat describes the link and not its target, which is what must stay unchanged in the two
    // link cases.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    StartResult started = Server::start(context.get_executor(), {path}, sender);
    EXPECT_FALSE(started.server);
    EXPECT_EQ(started.error, "Not replacing " + path + ": it is a " + c.kind + ", not a socket");
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // An equal inode shows the entry was not swapped for a new one; mode and size show it was not
    // altered in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  // The targets of the links matter as well: the stale socket must be neither reported as removed
  // nor gone, and the notes must keep their text.
  EXPECT_TRUE(log_.find(kLogTarget, "Removing existing IPC socket at: " + stale).empty());
  std::string kept;
  std::getline(std::ifstream(notes), kept);
  EXPECT_EQ(kept, "keep me");
  // symlink_status does not follow links, so this holds only if the path is still a socket itself.
  EXPECT_TRUE(std::filesystem::is_socket(std::filesystem::symlink_status(stale)));
}

TEST_F(ServerTest, StartOutcomes) {
  // A listener that cannot be created is skipped beside one that can; with none, start fails.
  // A path that cannot be an address fails start.
  auto [sender, receiver] = make_channel<Message>(4);
  asio::io_context context(1);
  // The parent directory does not exist, so binding fails with ENOENT, the error text expected
  // below.
  const std::string unreachable = dir_.file("missing/s.af");
  StartResult none = Server::start(context.get_executor(), {unreachable}, sender);
  EXPECT_FALSE(none.server);
  EXPECT_EQ(none.error,
            "no IPC listener could be created (" + unreachable + ": No such file or directory)");
  EXPECT_EQ(logged("Failed to create IPC listener for path: " + unreachable).fields.size(), 0u);

  // The same unreachable path comes first again, which shows that a failure does not stop the
  // paths after it from being tried.
  StartResult skipped = Server::start(context.get_executor(), {unreachable, path_}, sender);
  ASSERT_TRUE(skipped.server) << skipped.error;
  struct stat made {};
  ASSERT_EQ(::lstat(path_.c_str(), &made), 0);
  // bound() lists only the listener that was created, identified by path, device and inode, which
  // must match the file on disk.
  EXPECT_EQ(skipped.server->bound(),
            (std::vector<BoundSocket>{{path_, static_cast<std::uint64_t>(made.st_dev),
                                       static_cast<std::uint64_t>(made.st_ino)}}));

  // A name of 200 characters is legal for a file but does not fit the 108-byte path field of a
  // Linux socket address. The error is the bare system text, without the prefix used when no
  // listener could be created.
  StartResult too_long =
      Server::start(context.get_executor(), {dir_.file(std::string(200, 'x'))}, sender);
  EXPECT_FALSE(too_long.server);
  EXPECT_EQ(too_long.error, "File name too long");
}

// A socket some server accepts on is never taken over: start fails and the first server keeps
// its socket file and its clients.
TEST_F(ServerTest, StartLeavesALiveSocketToItsServer) {
  ServerHarness first({path_});
  struct stat before {};
  ASSERT_EQ(::lstat(path_.c_str(), &before), 0);
  auto [sender, receiver] = make_channel<Message>(4);
  asio::io_context context(1);

  StartResult second = Server::start(context.get_executor(), {path_}, sender);
  // The first server is running in its harness throughout, so a connection to the path succeeds,
  // which is what sets this case apart from a stale socket.
  EXPECT_FALSE(second.server);
  EXPECT_EQ(second.error, "another server is listening on " + path_);
  struct stat after {};
  ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(log_.find(kLogTarget, "Removing existing IPC socket at: " + path_).empty());

  // The probe was a connection that ended before announcing itself: it took number 1, quietly.
  RealClient client(path_, ClientAnnouncement{ClientType::autofill()});
  EXPECT_TRUE(client.await_connected());
  EXPECT_EQ(first.events().next(), connected(2, R"({"clientType":"autofill"})"));
}

// Checks both delivery routes together: broadcasts through send, and the per-client queue through
// send_to.
TEST_F(ServerTest, SendReachesEveryClientAndSendToOnlyItsTarget) {
  ServerHarness harness({path_});
  std::vector<std::unique_ptr<RealClient>> clients;
  for (std::uint32_t id = 1; id <= 3; ++id) {
    clients.push_back(std::make_unique<RealClient>(path_, ClientAnnouncement{ClientType::cli()}));
    ASSERT_TRUE(clients.back()->await_connected());
    // Waiting for each Connected event before the next client starts fixes the numbering:
    // clients[0] is number 1, clients[1] is 2 and clients[2] is 3.
    ASSERT_EQ(harness.events().next(), connected(id, R"({"clientType":"cli"})"));
  }
  EXPECT_EQ(harness.server().send("to all"), std::nullopt);
  EXPECT_EQ(harness.server().send_to(2, "to two"), std::nullopt);
  EXPECT_EQ(harness.server().send("to all again"), std::nullopt);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(i + 1);
    std::vector<std::string> got;
    // Index 1 is client number 2, which gets two broadcasts and one targeted message; the others
    // get the two broadcasts. A message that never comes is recorded as "(nothing)" and so shows
    // up in the comparison.
    for (std::size_t n = 0; n < (i == 1 ? 3u : 2u); ++n) {
      got.push_back(clients[i]->incoming().next().value_or("(nothing)"));
    }
    // The targeted queue and the broadcast queue are separate sources: the targeted message may
    // come anywhere, the broadcasts keep their order.
    auto targeted = std::find(got.begin(), got.end(), "to two");
    EXPECT_EQ(targeted != got.end(), i == 1);
    if (targeted != got.end()) {
      got.erase(targeted);
    }
    // With the targeted message taken out, what is left must be the broadcasts in sending order.
    EXPECT_EQ(got, (std::vector<std::string>{"to all", "to all again"}));
  }
  EXPECT_EQ(harness.server().send_to(7, "x"), "Client 7 is not connected");

  clients[0]->send("from one");
  EXPECT_EQ(harness.events().next(), received(1, "from one"));
}

// However an announced connection ends on its own, its entry goes and the consumer hears of it
// exactly once; the log says how it ended.
TEST_F(ServerTest, ConnectionEndingsDecideTheRegistryEntry) {
  struct Case {
    std::string name;
    std::function<void(ServerHarness&, RawClient&)> end;  // after the announcement
    std::string log_message;
    std::string error;  // expected `error` field, empty for none
  };
  // Split into two literals because b is a hexadecimal digit: written together, the escape would
  // swallow it and be out of range.
  const std::string bad_utf8 =
      "a\xFF"
      "b";
  std::string bad_frame;
  encode_frame(bad_utf8, bad_frame);
  // Returns a function that keeps its own copy of the bytes, since it is called long after this
  // one has returned. Only the writing side is shut down, so the server meets the end of the
  // stream after exactly these bytes.
  const auto send_then_close = [](std::string bytes) {
    return [bytes](ServerHarness&, RawClient& client) {
      ASSERT_TRUE(client.write_raw(bytes));
      client.shutdown_write();
    };
  };
  // Frames start with a four-byte length, low byte first. The mid-frame case promises 10 bytes and
  // delivers 3. The oversize case gives 0x00100001, or 1,048,577, one more than 1 MiB. Both
  // strings pass their length explicitly because they contain zero bytes, at which a plain literal
  // would end.
  const std::vector<Case> cases = {
      {"clean close", send_then_close(""), "Client disconnected.", ""},
      {"close mid-frame", send_then_close(std::string("\x0A\x00\x00\x00xyz", 7)),
       "Error reading from client", "bytes remaining on stream"},
      {"oversize length", send_then_close(std::string("\x01\x00\x10\x00", 4)),
       "Error reading from client", "frame size too big"},
      {"ill-formed frame", send_then_close(bad_frame), "Error handling connection",
       *utf8_error(bad_utf8)},
      {"write fails",
       [](ServerHarness& harness, RawClient& client) {
         client.shutdown_read();  // the server's writes now fail; its reads do not end
         ASSERT_EQ(harness.server().send("lost"), std::nullopt);
       },
       "Error handling connection", "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSink log;
    eventlog::ScopedCapture capture(log);
    ServerHarness harness({path_});
    RawClient client(path_);
    ASSERT_TRUE(client.write_frame(R"({"clientType":"cli"})"));
    ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
    c.end(harness, client);

    EXPECT_EQ(harness.events().next(), disconnected(1));
    auto ending = log.wait_for(kLogTarget, c.log_message);
    ASSERT_TRUE(ending);
    if (!c.error.empty()) {
      EXPECT_EQ(field(*ending, "error"), c.error);
    }
    // Called straight after the Disconnected event, so the registry entry has to be gone by the
    // time the consumer hears of the ending.
    EXPECT_EQ(harness.server().send_to(1, "late"), "Client 1 is not connected");
    harness.stop();
    EXPECT_TRUE(harness.events().wait_closed());
    // Once the channel has closed no further event can come, so an empty remainder proves that
    // Disconnected was sent a single time.
    EXPECT_TRUE(harness.events().remaining().empty());
  }
}

// Here the failing side is the consumer: the connection itself is healthy, but its next message
// has nowhere to go, and that has to end it and clear its entry.
TEST_F(ServerTest, AConnectionWhoseConsumerIsGoneLeavesNoEntry) {
  asio::io_context context(1);
  auto [sender, receiver] = make_channel<Message>(4);
  StartResult started = Server::start(context.get_executor(), {path_}, sender);
  ASSERT_TRUE(started.server) << started.error;
  // Gives up the test's own sender, so the channel is held open from here on only by the server's
  // side.
  sender.reset();
  std::thread runner([&] { context.run(); });
  RawClient client(path_);
  ASSERT_TRUE(client.write_frame(R"({"clientType":"cli"})"));
  EXPECT_EQ(receiver.blocking_receive(), connected(1, R"({"clientType":"cli"})"));

  // The Connected event was taken first, so the announcement went through normally and the frame
  // sent next is the one that meets the closed channel.
  receiver.reset();
  ASSERT_TRUE(client.write_frame("unheard"));
  EXPECT_EQ(field(logged("Error handling connection"), "error"), "channel is closed");
  EXPECT_EQ(started.server->send_to(1, "x"), "Client 1 is not connected");
  EXPECT_TRUE(test_support::dropped(client.read_frame()));
  // run() returns only when the context has no work left, so the listener must be told to stop
  // before the join, which would otherwise wait forever.
  started.server->stop();
  runner.join();
}

// Clients that go while broadcasts too large for their sockets are being written to them end in
// a write error, a read end or a lag, whichever comes first; each is reported once.
TEST_F(ServerTest, EveryClientLeavingDuringLargeBroadcastsIsReportedOnce) {
  constexpr std::uint32_t kClients = 20;
  ServerHarness harness({path_});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::uint32_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(path_));
    ASSERT_TRUE(clients.back()->write_frame(R"({"clientType":"cli"})"));
  }
  // All clients must be subscribed before the first broadcast. The numbers are not compared, as
  // the announcements are handled concurrently and may be reported in any order.
  for (std::uint32_t i = 0; i < kClients; ++i) {
    const auto event = harness.events().next();
    ASSERT_TRUE(event);
    ASSERT_EQ(event->kind, MessageKind::Connected);
  }
  // Four broadcasts of 100 KiB make 400 KiB for each client, none of which is read.
  const std::string large(100 * 1024, 'b');
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(harness.server().send(large), std::nullopt);
  }
  clients.clear();  // every client leaves, its broadcasts unread

  std::map<std::uint32_t, int> reported;
  for (std::uint32_t i = 0; i < kClients; ++i) {
    const auto event = harness.events().next();
    ASSERT_TRUE(event) << reported.size() << " of " << kClients << " reported";
    EXPECT_EQ(event->kind, MessageKind::Disconnected);
    ++reported[event->client_id];
  }
  // Exactly 20 events were taken, so 20 different numbers mean that no client was reported twice.
  // The empty remainder below rules out a twenty-first event.
  EXPECT_EQ(reported.size(), kClients);
  harness.stop();
  EXPECT_TRUE(harness.events().wait_closed());
  EXPECT_TRUE(harness.events().remaining().empty());
}

// Fills the queue of one client to its limit and then checks that the refused message cost none of
// the accepted ones.
TEST_F(ServerTest, TargetedQueueFullIsReportedAndNothingQueuedIsLost) {
  ServerHarness harness({path_});
  RawClient client(path_);
  ASSERT_TRUE(client.write_frame(R"({"clientType":"cli"})"));
  ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
  {
    // While the harness's thread is held, the connection cannot take anything from its queue, so
    // the count below is exact: 32 messages fit and the 33rd is refused. Setting the promise lets
    // the thread go on.
    std::promise<void> release = harness.hold_thread();
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(harness.server().send_to(1, std::to_string(i)), std::nullopt);
    }
    EXPECT_EQ(harness.server().send_to(1, "one too many"),
              "Failed to send to client 1: channel is full");
    release.set_value();
  }
  for (int i = 0; i < 32; ++i) {
    const RawClient::Received got = client.read_frame();
    ASSERT_EQ(got.kind, RawClient::Read::Frame);
    EXPECT_EQ(got.payload, std::to_string(i));
  }
}

// Unlike a full targeted queue, which is reported to the sender, an overrun broadcast queue lets
// send succeed and costs the slow client its connection.
TEST_F(ServerTest, ALaggingSubscriberIsDroppedWithTheLagError) {
  ServerHarness harness({path_});
  RawClient client(path_);
  ASSERT_TRUE(client.write_frame(R"({"clientType":"cli"})"));
  ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
  {
    std::promise<void> release = harness.hold_thread();
    // The queue keeps 32 messages. With the thread held, the 33rd pushes out the oldest unread
    // one, so the subscriber finds itself 33 - 32 = 1 message behind.
    for (int i = 0; i < 33; ++i) {
      ASSERT_EQ(harness.server().send(std::to_string(i)), std::nullopt);
    }
    release.set_value();
  }
  EXPECT_EQ(field(logged("Error reading message"), "error"),
            "broadcast receiver lagged by 1 messages");
  EXPECT_EQ(harness.events().next(), disconnected(1));
  EXPECT_EQ(client.read_frame().kind, RawClient::Read::End);
  EXPECT_EQ(harness.server().send_to(1, "x"), "Client 1 is not connected");
}

// Runs the same scene twice, once with stop, where the Server object remains, and once with
// release, where it is given up. Both must end the listeners, the announced client and the silent
// one.
TEST_F(ServerTest, StopAndReleaseEndEveryTask) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "release" : "stop");
    CaptureSink log;
    eventlog::ScopedCapture capture(log);
    const std::string second_path = dir_.file("s.second");
    ServerHarness harness({path_, second_path});
    RealClient announced(path_, ClientAnnouncement{ClientType::autofill()});
    ASSERT_TRUE(announced.await_connected());
    ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"autofill"})"));
    RawClient silent(second_path);  // accepted or not, never announced
    ASSERT_TRUE(silent.connected());

    release ? harness.release() : harness.stop();
    EXPECT_TRUE(harness.wait_finished());
    // One message for each of the two listeners. The sink is new in each round, so the messages of
    // the first round are not counted in the second.
    EXPECT_EQ(log.find(kLogTarget, "IPC server cancelled.").size(), 2u);
    EXPECT_EQ(announced.incoming().next(), client::kDisconnectedCommand);
    EXPECT_EQ(silent.read_frame().kind, RawClient::Read::End);
    EXPECT_TRUE(harness.events().wait_closed());
    EXPECT_TRUE(harness.events().remaining().empty());  // no Disconnected on cancellation
    // Only after stop is there still a Server to call; with its connections gone, a broadcast
    // reports that it has no subscribers.
    if (!release) {
      EXPECT_EQ(field(logged("Client cancelled."), "client_id"), "1");
      EXPECT_EQ(harness.server().send("after"), kBroadcastNoSubscribersError);
    }
  }
}

TEST_F(ServerTest, AnEndingConnectionLeavesTheEntryOfItsReplacement) {
  // Two listeners number their clients independently, so both clients are number 1; the second
  // registration replaces the first, whose connection then ends.
  const std::string second_path = dir_.file("s.second");
  ServerHarness harness({path_, second_path});
  RealClient first(path_, ClientAnnouncement{ClientType::cli()});
  ASSERT_TRUE(first.await_connected());
  ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
  RealClient second(second_path, ClientAnnouncement{ClientType::autofill()});
  ASSERT_TRUE(second.await_connected());
  ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"autofill"})"));

  EXPECT_EQ(field(logged("Targeted channel closed."), "client_id"), "1");
  EXPECT_EQ(first.incoming().next(), client::kDisconnectedCommand);
  // The first client has already seen its connection end, so this succeeds only if that ending
  // left alone the entry now held by the second client under the same number.
  EXPECT_EQ(harness.server().send_to(1, "still here"), std::nullopt);
  EXPECT_EQ(second.incoming().next(), "still here");
}

// Takes every descriptor the process may still open, until destroyed: the soft limit goes down
// to just above the highest descriptor in use and every free one below it is taken.
class DescriptorsExhausted {
 public:
  // For example, if the highest descriptor is 17, the limit becomes 18, which allows the numbers 0
  // to 17, and the loop then takes every free number among them.
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    // The scan holds a descriptor of its own, which is listed too and may be the highest. It is
    // free again after the loop and is taken with the other gaps.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    // Starts from the saved limits so that only the soft limit changes. An untouched hard limit
    // lets the destructor raise the soft one again without privileges.
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    // open returns the lowest free number, so this fills the gaps one after another until it fails
    // at the limit.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) {
      taken_.push_back(fd);
    }
  }
  ~DescriptorsExhausted() {
    for (const int fd : taken_) {
      ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // A copy would close the same descriptor numbers a second time, when they might already belong
  // to something else.
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(ServerTest, AListenerOutOfDescriptorsPausesAndGoesOn) {
  if (qv::testing::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own, which this test takes";
  }
  ServerHarness harness({path_});
  // Both clients are constructed before the descriptors run out, because their connect calls have
  // to succeed while none is left.
  RawClient first;
  RawClient second;
  {
    DescriptorsExhausted exhausted;
    // A connect completes once the connection is in the listener's queue, without waiting for
    // accept. The server's accept is what needs a new descriptor and fails with EMFILE.
    ASSERT_TRUE(first.connect(path_));
    ASSERT_TRUE(second.connect(path_));
    EXPECT_EQ(field(logged("Error accepting connection"), "error"), std::strerror(EMFILE));
  }
  // Both waiting connections are taken once descriptors are free again.
  ASSERT_TRUE(first.write_frame(R"({"clientType":"cli"})"));
  ASSERT_TRUE(second.write_frame(R"({"clientType":"unknown"})"));
  std::vector<Message> got;
  for (int i = 0; i < 2; ++i) {
    got.push_back(harness.events().next().value_or(Message{}));
  }
  // The connections are numbered in the order they were made, but each announcement is read by its
  // own task, so the events may arrive the other way round.
  std::sort(got.begin(), got.end(),
            [](const Message& a, const Message& b) { return a.client_id < b.client_id; });
  EXPECT_EQ(got, (std::vector<Message>{connected(1, R"({"clientType":"cli"})"),
                                       connected(2, R"({"clientType":"unknown"})")}));
}

TEST_F(ServerTest, AConnectionThatDoesNotAnnounceItselfInTimeIsDropped) {
  // A short limit of 200 ms keeps the test quick; the same figure appears in the expected error
  // text.
  ServerHarness harness({path_}, ServerOptions{std::chrono::milliseconds(200)});
  RawClient announced(path_);
  ASSERT_TRUE(announced.write_frame(R"({"clientType":"cli"})"));
  ASSERT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
  std::string half;
  encode_frame(R"({"clientType":"cli"})", half);
  // The full frame is 4 length bytes and 20 bytes of text. Ten bytes leave the length and 6 bytes
  // of text, so the server has begun reading an announcement that never completes.
  half.resize(10);
  struct Case {
    const char* name;
    std::string sent;
  };
  std::uint32_t id = 1;
  for (const Case& c : {Case{"silent", ""}, Case{"half an announcement", half}}) {
    SCOPED_TRACE(c.name);
    // Number 1 belongs to the announced client, so the two silent ones are 2 and 3.
    ++id;
    CaptureSink log;
    eventlog::ScopedCapture capture(log);
    RawClient client(path_);
    ASSERT_TRUE(client.write_raw(c.sent));
    const auto refusal =
        log.wait_for(kLogTarget, "Client did not announce itself, dropping connection.");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(field(*refusal, "client_id"), std::to_string(id));
    EXPECT_EQ(field(*refusal, "error"), "no announcement within 200 ms");
    EXPECT_TRUE(test_support::dropped(client.read_frame()));
  }
  // The limit is for the announcement only: the first client, announced longer ago than that,
  // is still served.
  EXPECT_EQ(harness.server().send_to(1, "still here"), std::nullopt);
  EXPECT_EQ(announced.read_frame().payload, "still here");
  harness.stop();
  EXPECT_TRUE(harness.events().wait_closed());
  EXPECT_TRUE(harness.events().remaining().empty());
}

// As root, a child that switches to another user id connects and announces itself.
TEST_F(ServerTest, AConnectionFromAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as another user id";
  }
  // Any id other than the server's own would do; the log check below expects this number as text.
  constexpr uid_t kNobody = 65534;
  ServerHarness harness({path_});
  // Reachable by the other user for this test only.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Connecting needs search permission on the directory and write permission on the socket.
  // Without both changes the kernel would refuse the child, and the server's own check of the user
  // would not be reached.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(10);
    }
    RawClient intruder(path_);
    if (!intruder.connected()) {
      ::_exit(11);
    }
    intruder.write_frame(R"({"clientType":"cli"})");
    // Closed unread: an end of stream, or a reset since the announcement was never read.
    const RawClient::Received got = intruder.read_frame();
    // Both outcomes mean that the server closed the connection. Every path in the child leaves
    // through _exit, so it neither runs the destructors of the harness it inherited nor continues
    // with the test program.
    const bool dropped =
        got.kind == RawClient::Read::End ||
        (got.kind == RawClient::Read::Error && got.payload == std::strerror(ECONNRESET));
    ::_exit(dropped ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user switch, 11: no connect, 12: not dropped";
  EXPECT_EQ(field(logged("Connection from another user refused."), "uid"), "65534");

  // The refused connection took no number and reached no consumer.
  RawClient own(path_);
  ASSERT_TRUE(own.write_frame(R"({"clientType":"cli"})"));
  // Number 1 goes to this client, and its event is the first in the channel, so the refused
  // connection left no trace in either.
  EXPECT_EQ(harness.events().next(), connected(1, R"({"clientType":"cli"})"));
}

}  // namespace
}  // namespace desktop_core::ipc::server

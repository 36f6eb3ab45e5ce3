// Tearing down the runtime under a server whose tasks are still waiting: the io_context is stopped,
// the Server released, and then the io_context destroyed with every task frame still pending.
// Frames go in whatever order the runtime keeps them, so each wait must keep alive what it
// deregisters from.

#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/ipc/server.hpp"
#include "testing/desktop_server.hpp"
#include "testing/temporary_directory.hpp"

namespace desktop_core::ipc::server {
namespace {

using test_support::RawClient;
using test_support::TemporaryDirectory;

// Runs `io` until `events` yields a message of `kind`, for at most test_support::kLimit per step.
bool run_until(asio::io_context& io, Receiver<Message>& events, MessageKind kind) {
  while (true) {
    if (auto message = events.try_receive(); message && message->kind == kind) {
      return true;
    }
    if (io.run_one_for(test_support::kLimit) == 0) {
      return false;
    }
  }
}

TEST(ServerShutdown, DestroyingTheStoppedRuntimeWithPendingTasksIsSafe) {
  struct Case {
    const char* name;
    bool release_server_first;
  };
  for (const Case c : {Case{"server released, then runtime", true},
                       Case{"runtime destroyed under a live server", false}}) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    const std::string path = dir.file("s");
    auto io = std::make_unique<asio::io_context>(1);
    auto [consumer, events] = make_channel<Message>(16);
    StartResult started = Server::start(io->get_executor(), {path}, consumer);
    ASSERT_TRUE(started.server) << started.error;
    consumer.reset();

    // One listener and two connection tasks, each suspended in its select.
    RawClient first(path);
    RawClient second(path);
    ASSERT_TRUE(first.write_frame(R"({"clientType":"cli"})"));
    ASSERT_TRUE(run_until(*io, events, MessageKind::Connected));
    ASSERT_TRUE(second.write_frame(R"({"clientType":"cli"})"));
    ASSERT_TRUE(run_until(*io, events, MessageKind::Connected));

    io->stop();
    if (c.release_server_first) {
      started.server.reset();  // raises the signal; its wake-ups never run
      io.reset();
    } else {
      io.reset();
      started.server.reset();
    }
    EXPECT_FALSE(events.try_receive()) << "nothing was delivered after the runtime stopped";
  }
}

}  // namespace
}  // namespace desktop_core::ipc::server

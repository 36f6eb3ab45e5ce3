// Many clients at once through one server: 64 clients connect together and each makes 1,000
// round trips (a message to the server, which answers it with send_to). Nothing may be lost or
// reordered for any client, and once the server has stopped no file descriptor may be left open.
#include <atomic>
#include <filesystem>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ipc/server.hpp"
#include "testing/desktop_server.hpp"
#include "testing/temporary_directory.hpp"

namespace desktop_core::ipc::server {
namespace {

using test_support::RawClient;
using test_support::ServerHarness;
using test_support::TemporaryDirectory;

constexpr int kClients = 64;
constexpr int kRoundTrips = 1000;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// One client's side: every answer must be the message it just sent. Returns what went wrong.
std::string run_client(const std::string& path, int number, std::latch& start) {
  start.arrive_and_wait();
  RawClient client(path);
  if (!client.connected() || !client.write_frame(R"({"clientType":"cli"})")) {
    return "could not connect";
  }
  for (int i = 0; i < kRoundTrips; ++i) {
    const std::string text = std::to_string(number) + ":" + std::to_string(i);
    if (!client.write_frame(text)) {
      return "write failed at " + text;
    }
    const RawClient::Received answer = client.read_frame();
    if (answer.kind != RawClient::Read::Frame || answer.payload != text) {
      return "expected " + text + ", got " + answer.payload;
    }
  }
  return {};
}

// The server's side: answers every message and checks that each client's messages come in the
// order sent. Returns what went wrong; ends once every client has disconnected.
std::string answer_all(ServerHarness& harness) {
  std::map<std::uint32_t, std::string> prefix;  // client_id -> "N:" of the client it serves
  std::map<std::uint32_t, int> next;
  int disconnected = 0;
  while (disconnected < kClients) {
    std::optional<Message> event = harness.events().next();
    if (!event) {
      return "no event within the limit";
    }
    if (event->kind == MessageKind::Disconnected) {
      ++disconnected;
      continue;
    }
    if (event->kind != MessageKind::Message) {
      continue;
    }
    const std::string& text = *event->message;
    auto [it, first] = prefix.try_emplace(event->client_id, text.substr(0, text.find(':') + 1));
    if (text != it->second + std::to_string(next[event->client_id]++)) {
      return "client " + std::to_string(event->client_id) + " out of order at " + text;
    }
    if (auto error = harness.server().send_to(event->client_id, text)) {
      return *error;
    }
  }
  return {};
}

TEST(ServerLoad, SixtyFourClientsAtOnceLoseNothingAndLeaveNoDescriptor) {
  TemporaryDirectory dir;
  const std::string path = dir.file("s.af");
  const std::size_t descriptors_before = open_descriptors();
  {
    ServerHarness harness({path});
    std::latch start(kClients);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int n = 0; n < kClients; ++n) {
      clients.emplace_back([&, n] { failures[n] = run_client(path, n, start); });
    }
    const std::string server_failure = answer_all(harness);
    for (std::thread& t : clients) {
      t.join();
    }
    EXPECT_EQ(server_failure, "");
    for (int n = 0; n < kClients; ++n) {
      EXPECT_EQ(failures[n], "") << "client " << n;
    }
    harness.stop();
    EXPECT_TRUE(harness.wait_finished());
  }
  std::filesystem::remove(path);
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
}  // namespace desktop_core::ipc::server

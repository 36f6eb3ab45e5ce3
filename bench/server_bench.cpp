// The IPC server's throughput beside raw socketpairs carrying the same frames, in the same run:
//   - client -> server -> consumer: batches of 32 frames of 300 bytes from one client, taken from
//     the consumer queue, against the same frames written and decoded over one socketpair;
//   - broadcast fan-out: batches of 16 messages sent to 8 clients, against writing the frames to
//     8 socketpairs and reading them back.
// Each runs unpinned (/0) and pinned to one CPU (/1), since waking a thread on another CPU costs
// more than the work on these machines. The ratios are printed at the end.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/support/pinning.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/ipc/server.hpp"
#include "core/ipc/wire/frame_codec.hpp"
#include "testing/desktop_server.hpp"
#include "testing/temporary_directory.hpp"

namespace {

namespace ipc = desktop_core::ipc;
using bench_support::ScopedPin;
using ipc::server::Message;
using test_support::RawClient;
using test_support::TemporaryDirectory;

constexpr int kBatch = 32;
constexpr int kBroadcastBatch = 16;  // within the broadcast queue's 32, so nobody lags
constexpr int kFanOut = 8;
const std::string kPayload(300, 'p');

std::string batch_of_frames(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    ipc::encode_frame(kPayload, bytes);
  }
  return bytes;
}

// A server on its own thread whose consumer queue the benchmark thread reads directly.
class BenchServer {
 public:
  explicit BenchServer(const std::string& path) {
    auto [sender, receiver] = ipc::make_channel<Message>(64);
    events_ = std::move(receiver);
    auto started = ipc::server::Server::start(context_.get_executor(), {path}, std::move(sender));
    server_.emplace(std::move(*started.server));
    runner_ = std::thread([this] { context_.run(); });
  }
  ~BenchServer() {
    server_.reset();  // stops every task
    events_.reset();
    runner_.join();
  }
  ipc::server::Server& server() { return *server_; }
  Message next() { return *events_.blocking_receive(); }

 private:
  asio::io_context context_{1};
  std::optional<ipc::server::Server> server_;
  ipc::Receiver<Message> events_;
  std::thread runner_;
};

void read_frames(RawClient& client, int count) {
  for (int i = 0; i < count; ++i) {
    benchmark::DoNotOptimize(client.read_frame());
  }
}

class SocketPair {
 public:
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()); }
  ~SocketPair() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  void write(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      rest.remove_prefix(static_cast<std::size_t>(::write(fds_[0], rest.data(), rest.size())));
    }
  }
  void read_frames(int count) {
    while (count > 0) {
      auto next = decoder_.next();
      if (next.status == ipc::FrameDecoder::Status::Frame) {
        benchmark::DoNotOptimize(std::string(next.bytes));
        --count;
        continue;
      }
      auto room = decoder_.prepare(16 * 1024);
      decoder_.commit(static_cast<std::size_t>(::read(fds_[1], room.data(), room.size())));
    }
  }

 private:
  std::array<int, 2> fds_{};
  ipc::FrameDecoder decoder_;
};

void BM_ClientToConsumer(benchmark::State& state) {
  ScopedPin pin(state.range(0) != 0);
  TemporaryDirectory dir;
  BenchServer server(dir.file("s.af"));
  RawClient client(dir.file("s.af"));
  client.write_frame(R"({"clientType":"cli"})");
  server.next();  // Connected
  const std::string batch = batch_of_frames(kBatch);
  for (auto _ : state) {
    client.write_raw(batch);
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(server.next());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ClientToConsumer)->Arg(0)->Arg(1)->UseRealTime();

void BM_SocketpairFrames(benchmark::State& state) {
  ScopedPin pin(state.range(0) != 0);
  SocketPair pair;
  const std::string batch = batch_of_frames(kBatch);
  for (auto _ : state) {
    pair.write(batch);
    pair.read_frames(kBatch);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SocketpairFrames)->Arg(0)->Arg(1)->UseRealTime();

void BM_BroadcastFanOut(benchmark::State& state) {
  ScopedPin pin(state.range(0) != 0);
  TemporaryDirectory dir;
  BenchServer server(dir.file("s.af"));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kFanOut; ++i) {
    clients.push_back(std::make_unique<RawClient>(dir.file("s.af")));
    clients.back()->write_frame(R"({"clientType":"cli"})");
    server.next();  // Connected: subscribed before the first broadcast
  }
  for (auto _ : state) {
    for (int i = 0; i < kBroadcastBatch; ++i) {
      server.server().send(kPayload);
    }
    for (auto& client : clients) {
      read_frames(*client, kBroadcastBatch);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBroadcastBatch * kFanOut);
}
BENCHMARK(BM_BroadcastFanOut)->Arg(0)->Arg(1)->UseRealTime();

void BM_SocketpairFanOut(benchmark::State& state) {
  ScopedPin pin(state.range(0) != 0);
  std::vector<std::unique_ptr<SocketPair>> pairs;
  for (int i = 0; i < kFanOut; ++i) {
    pairs.push_back(std::make_unique<SocketPair>());
  }
  const std::string frame = batch_of_frames(1);
  for (auto _ : state) {
    for (int i = 0; i < kBroadcastBatch; ++i) {
      for (auto& pair : pairs) {
        pair->write(frame);
      }
    }
    for (auto& pair : pairs) {
      pair->read_frames(kBroadcastBatch);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBroadcastBatch * kFanOut);
}
BENCHMARK(BM_SocketpairFanOut)->Arg(0)->Arg(1)->UseRealTime();

// Per batch, each against its baseline, unpinned and pinned.
void declare_ratios(bench_support::RatioReporter& reporter) {
  bench_support::add_unpinned_and_pinned(reporter, "client->consumer / socketpair",
                                         "BM_ClientToConsumer", "BM_SocketpairFrames");
  bench_support::add_unpinned_and_pinned(reporter, "broadcast to 8 / 8 socketpairs",
                                         "BM_BroadcastFanOut", "BM_SocketpairFanOut");
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::RatioReporter reporter(bench_support::Clock::Real, "Time per batch:");
  declare_ratios(reporter);
  return bench_support::run_benchmarks(argc, argv, reporter);
}

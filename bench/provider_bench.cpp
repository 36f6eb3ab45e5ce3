// One request's round trip through the provider client (serialize, outgoing channel, worker,
// frame, socket, a peer that answers at once, parse, route, callback, the caller woken), alone
// and with 32 in flight, each beside a raw blocking socketpair ping-pong of the same bytes.
//
// Arguments: /1 pins every thread (this one, the peer, the client's worker, which inherits the
// mask) to one CPU; /0 leaves them free. A wake-up across CPUs costs far more than the work, so
// the pinned ratio is the one that shows the path's own cost. Run it under `taskset -c 0` as well
// to keep the unpinned variant on one CPU too.
//
// Counted on one CPU (perf stat -e context-switches, perf record -e sched:sched_switch), a round
// trip should take four thread switches: caller to worker, worker to peer, peer to worker, worker
// to caller. Three more came from waiting, not from the path: the caller woken by its answer ran
// into the registry lock the callback still held (see callback_registry.hpp), a peer asleep in
// read(2) was woken again each time the worker took in its answer (read_when_readable), and
// std::atomic::wait yields a dozen times before it sleeps (Countdown).
//
// Four switches where the ping-pong has two make about 2x its time the floor before any work is
// done; the bare pipeline measures that floor in the same run (the client's hand-offs with bare
// system calls and nothing else). Counted with strace -c -f, the client's worker makes eight
// system calls per round trip: the bare pipeline's six (two epoll_waits, the eventfd read, the
// frame write, the frame read, the futex wake) and the two epoll_ctl calls with which Asio re-arms
// the socket and the eventfd when their readiness waits start.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "autofill_provider/ipc_provider_client.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "bench/support/pinning.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "testing/temporary_directory.hpp"

namespace {

using namespace autofill_provider;

constexpr int kInFlight = 32;

PasskeyRegistrationRequest request() {
  return {"example.com",
          Bytes(32, 7),
          UserVerification::Required,
          {{640, 360}, std::nullopt},
          "alice@example.com",
          Bytes(16, 3),
          {-7, -257},
          {},
          "6f1c2d3e-0000-4000-8000-000000000001"};
}

std::string answer(std::uint32_t n) {
  std::string bytes = "[";
  for (int i = 0; i < 32; ++i) {
    bytes += (i ? ",7" : "7");
  }
  bytes += "]";
  return "{\"sequence_number\":" + std::to_string(n) +
         ",\"value\":{\"Ok\":{\"rpId\":\"example.com\"," + "\"clientDataHash\":" + bytes +
         ",\"credentialId\":" + bytes + ",\"attestationObject\":" + bytes + "}}}";
}

// A blocking read as a reader on an event loop (the desktop's) does it: what is there is taken at
// once, and only an empty socket is waited for, in poll(2). A thread asleep in a Unix socket's
// read(2) is also woken each time the other end takes in what this end wrote (a write-space
// wake-up), only to sleep again: two more thread switches per round trip on one CPU, which a poll
// for POLLIN does not see.
ssize_t read_when_readable(int fd, void* into, std::size_t size) {
  const ssize_t got = ::recv(fd, into, size, MSG_DONTWAIT);
  if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    return got;
  }
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, -1) < 0) {
    return -1;
  }
  return ::recv(fd, into, size, MSG_DONTWAIT);
}

std::string framed(const std::string& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);  // little-endian host
  return frame + payload;
}

// Wakes the benchmark thread once `expected` answers have arrived, with a bare futex: the woken
// caller takes no mutex back, as a condition variable would make it do. (std::atomic::wait is no
// bare futex in libstdc++: it spins and calls sched_yield a dozen times first, and on one CPU each
// of those yields switches to the worker or the peer mid-request, a context switch apiece.)
class Countdown final : public PreparePasskeyRegistrationCallback {
 public:
  void arm(int expected) { remaining_.store(expected, std::memory_order_relaxed); }
  void wait() {
    for (int left = remaining_.load(std::memory_order_acquire); left != 0;
         left = remaining_.load(std::memory_order_acquire)) {
      ::syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, left, nullptr, nullptr, 0);
    }
  }
  void on_complete(PasskeyRegistrationResponse) override { count(); }
  void on_error(QuorvalinError) override { count(); }

 private:
  void count() {
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      ::syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
  }
  int* word() { return reinterpret_cast<int*>(&remaining_); }

  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  std::atomic<int> remaining_{0};
};

// The desktop side for the client benchmark: a listening socket in a short temporary directory
// and, once a client is accepted, a thread that answers every request frame at once, reading as
// the desktop's event loop does (read_when_readable) and writing with plain blocking writes.
class AnsweringPeer {
 public:
  AnsweringPeer() {
    path_ = directory_.file("s.af");
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
  }
  ~AnsweringPeer() {
    if (answerer_.joinable()) {
      answerer_.join();
    }
    close(listener_);
  }

  const std::string& path() const { return path_; }

  // Accepts the client; answers until it closes the connection.
  void serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    answerer_ = std::thread([connection] {
      std::string buffer;
      std::vector<char> chunk(1 << 16);
      bool announced = false;
      while (true) {
        const ssize_t n = read_when_readable(connection, chunk.data(), chunk.size());
        if (n <= 0) {
          break;
        }
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        while (buffer.size() >= 4) {
          std::uint32_t length = 0;
          std::memcpy(&length, buffer.data(), 4);  // little-endian host
          if (buffer.size() < 4 + length) {
            break;
          }
          const std::string text = buffer.substr(4, length);
          buffer.erase(0, 4 + length);
          if (!announced) {
            announced = true;  // the announcement needs no answer
            continue;
          }
          const std::string frame = framed(answer(sequence_number_of(text)));
          (void)!write(connection, frame.data(), frame.size());
        }
      }
      close(connection);
    });
  }

 private:
  static std::uint32_t sequence_number_of(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text.substr(text.find(':') + 1)));
  }

  test_support::TemporaryDirectory directory_;
  std::string path_;
  int listener_ = -1;
  std::thread answerer_;
};

void client_round_trips(benchmark::State& state, int batch) {
  bench_support::ScopedPin pin(state.range(0) != 0);
  AnsweringPeer peer;
  auto client = IpcProviderClient::start({peer.path()});
  peer.serve();
  while (client->get_connection_status() != ConnectionStatus::Connected) {
    std::this_thread::yield();
  }
  auto callback = std::make_shared<Countdown>();
  for (auto _ : state) {
    callback->arm(batch);
    for (int i = 0; i < batch; ++i) {
      client->prepare_passkey_registration(request(), callback);
    }
    callback->wait();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  client.reset();  // closes the connection, which ends the answering thread
}

void raw_ping_pongs(benchmark::State& state, int batch) {
  bench_support::ScopedPin pin(state.range(0) != 0);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  std::string request_text;
  (void)write_request_message(ExtensionRequestMessage{1, request()}, request_text);
  const std::string request_frame = framed(request_text);
  const std::string answer_frame = framed(answer(1));
  auto read_exactly = [](int fd, std::size_t size) {
    std::string in(size, '\0');
    for (std::size_t done = 0; done < size;) {
      done += static_cast<std::size_t>(read(fd, in.data() + done, size - done));
    }
  };
  std::thread peer([&] {
    std::string in(request_frame.size(), '\0');
    while (true) {
      std::size_t done = 0;
      while (done < in.size()) {
        const ssize_t n = read(pair[1], in.data() + done, in.size() - done);
        if (n <= 0) {
          return;
        }
        done += static_cast<std::size_t>(n);
      }
      (void)!write(pair[1], answer_frame.data(), answer_frame.size());
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      (void)!write(pair[0], request_frame.data(), request_frame.size());
    }
    for (int i = 0; i < batch; ++i) {
      read_exactly(pair[0], answer_frame.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  close(pair[0]);
  peer.join();
  close(pair[1]);
}

// The client's hand-offs with nothing else: the calling thread rings an eventfd and sleeps on a
// futex; a worker thread waits in epoll_wait for that eventfd and the socket, resets the eventfd,
// writes the request frame, waits again, reads the answer and wakes the caller; the peer answers
// as it does for the client. Four thread switches per round trip on one CPU, as the client takes,
// and the six system calls of its worker that no design of these hand-offs avoids (two epoll_waits,
// the eventfd read, the write, the read, the futex wake), the caller's ring and wait, and no
// serializing, parsing, routing or runtime. What the client costs beyond this is its own work.
class BarePipeline {
 public:
  BarePipeline(const std::string& path, std::string request_frame, std::size_t answer_size)
      : request_frame_(std::move(request_frame)), answer_size_(answer_size) {
    connection_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    (void)!connect(connection_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const std::string announcement = framed("{}");
    (void)!write(connection_, announcement.data(), announcement.size());
    bell_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {bell_, connection_}) {
      epoll_event readable{EPOLLIN, {.fd = fd}};  // level-triggered: no report is ever lost
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &readable);
    }
    worker_ = std::thread([this] { serve(); });
  }
  ~BarePipeline() {
    stopping_.store(true);
    (void)eventfd_write(bell_, 1);
    worker_.join();
    close(epoll_);
    close(bell_);
    close(connection_);  // ends the peer's answering thread
  }

  void round_trip(Countdown& done) {
    done_ = &done;
    (void)eventfd_write(bell_, 1);
    done.wait();
  }

 private:
  void serve() {
    std::vector<char> answer(answer_size_ + 1);
    epoll_event event{};
    while (true) {
      (void)epoll_wait(epoll_, &event, 1, -1);
      if (stopping_.load()) {
        return;
      }
      eventfd_t rings = 0;
      (void)eventfd_read(bell_, &rings);
      (void)!write(connection_, request_frame_.data(), request_frame_.size());
      for (std::size_t got = 0; got < answer_size_;) {
        (void)epoll_wait(epoll_, &event, 1, -1);
        const ssize_t n = recv(connection_, answer.data(), answer_size_ - got, MSG_DONTWAIT);
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
      }
      done_->on_error(QuorvalinError::disconnected());  // counts the answer, as a callback would
    }
  }

  std::string request_frame_;
  std::size_t answer_size_;
  int connection_ = -1;
  int bell_ = -1;
  int epoll_ = -1;
  Countdown* done_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

void BM_BarePipeline(benchmark::State& state) {
  bench_support::ScopedPin pin(state.range(0) != 0);
  AnsweringPeer peer;
  std::string request_text;
  (void)write_request_message(ExtensionRequestMessage{1, request()}, request_text);
  BarePipeline pipeline(peer.path(), framed(request_text), framed(answer(1)).size());
  peer.serve();
  Countdown done;
  for (auto _ : state) {
    done.arm(1);
    pipeline.round_trip(done);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ClientRoundTrip(benchmark::State& state) {
  client_round_trips(state, 1);
}
void BM_RawPingPong(benchmark::State& state) {
  raw_ping_pongs(state, 1);
}
void BM_ClientPipelined32(benchmark::State& state) {
  client_round_trips(state, kInFlight);
}
void BM_RawPipelined32(benchmark::State& state) {
  raw_ping_pongs(state, kInFlight);
}

BENCHMARK(BM_ClientRoundTrip)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_RawPingPong)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_BarePipeline)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ClientPipelined32)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_RawPipelined32)->Arg(1)->Arg(0)->UseRealTime();

// Pinned, a round trip should stay within 2x of the raw ping-pong: the client's path has four
// hand-offs (four thread switches on one CPU) where the ping-pong has two, so about 2x is the
// floor; 32 in flight share their hand-offs and should stay within 2x as well.
void declare_ratios(bench_support::RatioReporter& reporter) {
  bench_support::add_unpinned_and_pinned(reporter, "client round trip / raw ping-pong",
                                         "BM_ClientRoundTrip", "BM_RawPingPong",
                                         bench_support::Target::at_most(2.0));
  // The floor that the hand-offs alone set, and the client's own work above it.
  bench_support::add_unpinned_and_pinned(reporter, "bare pipeline / raw ping-pong",
                                         "BM_BarePipeline", "BM_RawPingPong");
  bench_support::add_unpinned_and_pinned(reporter, "client round trip / bare pipeline",
                                         "BM_ClientRoundTrip", "BM_BarePipeline");
  bench_support::add_unpinned_and_pinned(reporter, "client 32 in flight / raw 32 in flight",
                                         "BM_ClientPipelined32", "BM_RawPipelined32",
                                         bench_support::Target::at_most(2.0));
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::RatioReporter reporter(bench_support::Clock::Real, "Time per batch:");
  declare_ratios(reporter);
  return bench_support::run_benchmarks(argc, argv, reporter);
}

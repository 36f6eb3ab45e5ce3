// quorvalin-ipc connect: one client connection driven from a terminal or a script. Lines of
// standard input go out as frames; every text the connection hands over comes out as a line.
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <poll.h>
#include <unistd.h>

#include "apps/quorvalin_ipc/commands.hpp"
#include "core/ipc/async/channel.hpp"
#include "core/ipc/client.hpp"
#include "core/ipc/path.hpp"
#include "core/ipc/wire/announcement.hpp"

namespace quorvalin_ipc {
namespace {

using desktop_core::ipc::ClientAnnouncement;
using desktop_core::ipc::ClientType;
using desktop_core::ipc::Receiver;
using desktop_core::ipc::Sender;

constexpr std::size_t kChannelCapacity = 32;

// "autofill", "cli", "unknown", "chrome:ID" or "firefox:ID".
std::optional<ClientType> parse_client(const std::string& text) {
  // The three plain names must match exactly, including case; anything else has to carry one of
  // the prefixes below.
  if (text == "autofill") {
    return ClientType::autofill();
  }
  if (text == "cli") {
    return ClientType::cli();
  }
  if (text == "unknown") {
    return ClientType::unknown();
  }
  for (const auto& [prefix, make] :
       {std::pair{"chrome:", &ClientType::chrome}, std::pair{"firefox:", &ClientType::firefox}}) {
    const std::string_view p = prefix;
    // The strict comparison demands at least one character of ID: "chrome:abc" yields the ID
    // "abc", while "chrome:" alone falls through to nullopt.
    if (text.size() > p.size() && text.compare(0, p.size(), p) == 0) {
      return make(text.substr(p.size()));
    }
  }
  return std::nullopt;
}

// Feeds standard input to the outgoing channel, one string per line, until the input ends (then
// releases the channel: the connection's orderly end) or `stop` is signalled.
class StdinPump {
 public:
  // The pipe must exist before the thread starts, since the thread polls its read end. The sender
  // is moved all the way into run, whose return then releases it.
  explicit StdinPump(Sender<std::string> outgoing) {
    if (::pipe(wake_.data()) != 0) {
      wake_ = {-1, -1};
    }
    thread_ = std::thread([this, out = std::move(outgoing)]() mutable { run(std::move(out)); });
  }
  // The order matters: the byte wakes a thread that is blocked in poll, the join waits for it to
  // leave run, and only then are the descriptors it polls closed.
  ~StdinPump() {
    if (wake_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    }
    thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  // The thread holds `this`, so the object must stay where it was built.
  StdinPump(const StdinPump&) = delete;
  StdinPump& operator=(const StdinPump&) = delete;

 private:
  // Splits the input into lines regardless of how reads cut it. If one read ends in "ab\ncd", "ab"
  // is sent and "cd" stays in `pending` until a later read brings its newline or the input ends.
  // An empty line is sent as an empty string.
  void run(Sender<std::string> outgoing) {
    std::string pending;
    std::array<char, 65536> chunk{};
    while (wait_for_input()) {
      const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;
      }
      pending.append(chunk.data(), static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        if (outgoing.blocking_send(pending.substr(start, end - start))) {
          return;  // the connection has ended
        }
      }
      // Sent lines are dropped once per read, not once per line, so the remaining bytes are moved
      // only once.
      pending.erase(0, start);
    }
    if (!pending.empty()) {
      outgoing.blocking_send(std::move(pending));  // a last line without its newline
    }
  }

  // True when standard input has something (data or its end); false when told to stop.
  bool wait_for_input() const {
    // The second entry is the stop signal. Without a pipe only the first is polled, and the
    // second's `revents` keeps its initial 0. When both are ready, the stop wins and the waiting
    // input is left unread.
    std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    while (::poll(fds.data(), wake_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno != EINTR) {
        return false;
      }
    }
    return fds[1].revents == 0;
  }

  std::array<int, 2> wake_{-1, -1};
  std::thread thread_;
};

// Writes each incoming text as one line, flushed at once, until the channel closes.
asio::awaitable<void> print_incoming(Receiver<std::string> incoming) {
  // The loop ends when a receive yields no value. Writing by size keeps any NUL bytes in the text,
  // and the flush lets a script reading through a pipe see each message as it arrives.
  while (auto text = co_await incoming.async_receive()) {
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

// Runs the connection and the printer on this thread while the pump reads standard input on its
// own, because a blocking read here would stall the other two. The channels are the only link
// between them.
int run_connect(const std::string& socket_path, const ClientType& client) {
  asio::io_context io(1);
  auto [incoming_tx, incoming_rx] = desktop_core::ipc::make_channel<std::string>(kChannelCapacity);
  auto [outgoing_tx, outgoing_rx] = desktop_core::ipc::make_channel<std::string>(kChannelCapacity);
  auto result = asio::co_spawn(
      io,
      desktop_core::ipc::client::run_connection(socket_path, ClientAnnouncement{client},
                                                std::move(incoming_tx), std::move(outgoing_rx)),
      asio::use_future);
  asio::co_spawn(io, print_incoming(std::move(incoming_rx)), asio::detached);
  {
    // The inner scope stops and joins the pump before the result is examined, so the command can
    // finish even if standard input is still open.
    StdinPump pump(std::move(outgoing_tx));
    io.run();  // returns once the connection has ended and everything it handed over is out
  }
  // The future is ready by now, so get does not block; it would also rethrow an exception that
  // escaped the connection's coroutine. An empty optional means an orderly end.
  if (const std::optional<std::string> error = result.get()) {
    std::fprintf(stderr, "quorvalin-ipc connect: %s\n", error->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void add_connect_command(CLI::App& app, const GlobalOptions&, Runner& run) {
  struct Options {
    std::string socket;
    std::string client = "autofill";
  };
  // CLI11 keeps references to these fields and fills them during parsing, after this function has
  // returned. The copy of the shared pointer in the command's callback keeps them alive until
  // then.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "connect",
      "Connect to an IPC endpoint as a client and relay lines.\n"
      "The first frame sent is the client announcement, e.g. {\"clientType\":\"autofill\"}.\n"
      "Then every line of standard input is sent as one frame (without its newline), and\n"
      "every message that arrives is printed as one line, including the connection's own\n"
      "{\"command\":\"connected\"} and {\"command\":\"disconnected\"}.\n"
      "End standard input (Ctrl-D) to close the connection. Exit status: 0 when the\n"
      "connection ended in an orderly way, 1 on a connection error (its text goes to\n"
      "standard error), 2 for bad arguments.\n"
      "Example:\n"
      "  echo '{\"sequenceNumber\":1,\"request\":\"lockStatus\"}' |\n"
      "    quorvalin-ipc connect --socket /tmp/qv/s.af\n"
      "Without --socket it connects to the endpoint \"af\" that this program resolves\n"
      "(see `quorvalin-ipc path`).");
  command->add_option("--socket", options->socket,
                      "path of the endpoint's Unix-domain socket (default: the path of the "
                      "endpoint \"af\" as `quorvalin-ipc path` prints it)");
  command
      ->add_option("--client", options->client,
                   "kind of client to announce: autofill (default), cli, unknown, chrome:ID or "
                   "firefox:ID (ID: the browser extension's id)")
      ->check(
          [](const std::string& value) -> std::string {
            // For CLI11 an empty string means the value is valid. Any other text becomes a parse
            // error, which main turns into exit status 2.
            return parse_client(value) ? ""
                                       : "expected autofill, cli, unknown, chrome:ID or "
                                         "firefox:ID, got '" +
                                             value + "'";
          },
          "CLIENT");
  // Parsing only stores the work in `run`; main installs logging first and calls it afterwards.
  // `run` is captured by reference and so must outlive the parse, while `options` is captured by
  // value.
  command->callback([&run, options] {
    run = [options] {
      std::string socket = options->socket;
      // The default endpoint is resolved only when the command runs without a socket path, so a
      // failure to resolve it gives status 1 rather than a bad-arguments status.
      if (socket.empty()) {
        try {
          socket = desktop_core::ipc::path("af");
        } catch (const std::exception& e) {
          std::fprintf(stderr, "quorvalin-ipc connect: %s\n", e.what());
          return 1;
        }
      }
      // The dereference relies on the check above having accepted a given value; the default
      // "autofill" parses as well.
      return run_connect(socket, *parse_client(options->client));
    };
  });
}

}  // namespace quorvalin_ipc

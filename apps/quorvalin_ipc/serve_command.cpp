// quorvalin-ipc serve [--socket PATH]: runs an IPC server, the desktop application's end of the
// socket, for trying clients by hand or from scripts.
//
//   standard output  one compact JSON line per consumer event:
//                    {"client_id":N,"kind":"connected|disconnected|message","message":TEXT|null}
//   standard input   each line is broadcast to every client; "@N TEXT" sends TEXT to client N
//                    only (a failure is printed on standard error and the server goes on)
//   end of input, SIGINT or SIGTERM stop the server; the socket files are removed; exit status 0.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <poll.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include "apps/quorvalin_ipc/commands.hpp"
#include "autofill_provider/logging.hpp"
#include "core/ipc/path.hpp"
#include "core/ipc/server.hpp"

namespace quorvalin_ipc {
namespace {

namespace ipc = desktop_core::ipc;
using ipc::server::Message;
using ipc::server::MessageKind;

const char* kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Connected:
      return "connected";
    case MessageKind::Disconnected:
      return "disconnected";
    case MessageKind::Message:
      break;
  }
  return "message";
}

std::string event_line(const Message& message) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("client_id");
  writer.Uint(message.client_id);
  writer.Key("kind");
  writer.String(kind_name(message.kind));
  writer.Key("message");
  if (message.message) {
    writer.String(message.message->data(),
                  static_cast<rapidjson::SizeType>(message.message->size()));
  } else {
    writer.Null();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

asio::awaitable<void> print_events(ipc::Receiver<Message> events) {
  while (auto message = co_await events.async_receive()) {
    const std::string line = event_line(*message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

// "@N TEXT" -> N and TEXT; anything else is a broadcast.
struct Addressed {
  std::uint32_t client_id;
  std::string text;
};
std::optional<Addressed> addressed(const std::string& line) {
  if (line.empty() || line[0] != '@') {
    return std::nullopt;
  }
  const auto space = line.find(' ');
  if (space == std::string::npos) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const char* first = line.data() + 1;
  const char* last = line.data() + space;
  auto [end, error] = std::from_chars(first, last, id);
  if (error != std::errc() || end != last || first == last) {
    return std::nullopt;
  }
  return Addressed{id, line.substr(space + 1)};
}

// Reads standard input on a thread of its own until the end of input or `wake`. A pipe wakes it,
// since a blocking read of standard input cannot be interrupted otherwise.
class InputPump {
 public:
  InputPump() {
    if (::pipe(wake_) != 0) {
      throw std::runtime_error("pipe failed");
    }
  }
  ~InputPump() {
    wake();
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  InputPump(const InputPump&) = delete;
  InputPump& operator=(const InputPump&) = delete;

  // Calls `on_line` for every line (without its newline), then `on_end` at the end of input.
  template <class OnLine, class OnEnd>
  void start(OnLine on_line, OnEnd on_end) {
    thread_ = std::thread([this, on_line, on_end] {
      if (pump(on_line)) {
        on_end();
      }
    });
  }

  void wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
  }

 private:
  // True at the end of input, false when woken.
  template <class OnLine>
  bool pump(OnLine& on_line) {
    std::string pending;
    std::array<char, 4096> chunk{};
    while (true) {
      std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        continue;  // interrupted by a signal
      }
      if (fds[1].revents != 0) {
        return false;
      }
      const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (n <= 0) {
        if (!pending.empty()) {
          on_line(pending);
        }
        return true;
      }
      pending.append(chunk.data(), static_cast<std::size_t>(n));
      std::size_t newline;
      while ((newline = pending.find('\n')) != std::string::npos) {
        on_line(pending.substr(0, newline));
        pending.erase(0, newline + 1);
      }
    }
  }

  int wake_[2] = {-1, -1};
  std::thread thread_;
};

void send_line(ipc::server::Server& server, const std::string& line) {
  std::optional<std::string> error;
  if (auto target = addressed(line)) {
    error = server.send_to(target->client_id, std::move(target->text));
  } else {
    error = server.send(line);
  }
  if (error) {
    std::fprintf(stderr, "quorvalin-ipc serve: %s\n", error->c_str());
  }
}

void remove_sockets(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code error;
    if (std::filesystem::is_socket(std::filesystem::symlink_status(path, error))) {
      std::filesystem::remove(path, error);
    }
  }
}

int serve(std::vector<std::string> paths, bool log_to_stderr) {
  if (log_to_stderr) {
    ::setenv("QV_OS_LOG", "stderr", 1);
  }
  autofill_provider::initialize_logging();
  asio::io_context context(1);
  auto [events_tx, events_rx] = ipc::make_channel<Message>(32);
  ipc::server::StartResult started =
      ipc::server::Server::start(context.get_executor(), paths, std::move(events_tx));
  if (!started.server) {
    std::fprintf(stderr, "quorvalin-ipc serve: %s\n", started.error.c_str());
    return 1;
  }
  ipc::server::Server& server = *started.server;
  asio::co_spawn(context, print_events(std::move(events_rx)), asio::detached);

  InputPump input;
  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code& error, int) {
    if (!error) {
      server.stop();
      input.wake();
    }
  });
  input.start([&server](const std::string& line) { send_line(server, line); },
              [&server, &context, &signals] {
                server.stop();
                asio::post(context, [&signals] { signals.cancel(); });
              });
  // Returns once every server task has ended, the event printer has seen the end and the signal
  // wait is over.
  context.run();
  remove_sockets(server.paths());
  return 0;
}

}  // namespace

void add_serve_command(CLI::App& app, const GlobalOptions& global, Runner& run) {
  auto socket = std::make_shared<std::string>();
  auto* command = app.add_subcommand("serve", "run an IPC server and print its events as JSON");
  command->add_option("--socket", *socket, "socket path (default: the \"af\" endpoint path)");
  command->callback([&run, &global, socket] {
    run = [&global, socket] {
      try {
        std::vector<std::string> paths =
            socket->empty() ? ipc::all_paths("af") : std::vector<std::string>{*socket};
        return serve(std::move(paths), global.log_to_stderr);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvalin-ipc serve: %s\n", error.what());
        return 1;
      }
    };
  });
}

}  // namespace quorvalin_ipc

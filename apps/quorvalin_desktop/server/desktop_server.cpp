#include "apps/quorvalin_desktop/server/desktop_server.hpp"

#include <cstdio>
#include <functional>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <systemd/sd-daemon.h>

#include "apps/quorvalin_desktop/desktop_log.hpp"
#include "apps/quorvalin_desktop/server/socket_files.hpp"
#include "core/ipc/async/channel.hpp"
#include "core/ipc/server.hpp"

namespace quorvalin_desktop {
namespace {

namespace ipc = desktop_core::ipc;
using ipc::server::Message;
using ipc::server::MessageKind;

constexpr std::size_t kEventQueueCapacity = 32;
// An answer waits this long at most for room in its client's queue (a client that reads nothing
// for that long loses it).
constexpr std::chrono::seconds kAnswerRoomLimit{10};
constexpr std::chrono::milliseconds kAnswerRetryPause{1};

class ServerLoop {
 public:
  // `vault_thread` runs the dispatcher's vault work, one piece at a time.
  ServerLoop(asio::io_context& io, asio::thread_pool& vault_thread, ipc::server::Server& server,
             Dispatcher& dispatcher, const EventLog& events, const ServerSettings& settings,
             VaultLock& lock)
      : io_(io),
        vault_thread_(vault_thread),
        server_(server),
        dispatcher_(dispatcher),
        events_(events),
        idle_exit_(settings.idle_exit),
        lock_after_(settings.lock_after),
        lock_(lock),
        idle_timer_(io),
        lock_timer_(io),
        signals_(io, SIGINT, SIGTERM),
        lock_signal_(io, SIGUSR1) {}

  void start(ipc::Receiver<Message> queue) {
    signals_.async_wait([this](const asio::error_code& error, int signal) {
      if (!error) {
        log_line(fmt::format("Received signal {}; stopping", signal));
        stop("signal");
      }
    });
    wait_for_lock_signal();
    arm_idle_timer();
    asio::co_spawn(io_, consume(std::move(queue)), asio::detached);
  }

 private:
  asio::awaitable<void> consume(ipc::Receiver<Message> queue) {
    while (std::optional<Message> event = co_await queue.async_receive()) {
      co_await handle(*event);
    }
    stop("server ended");  // every server task has ended; nothing is left to wait for
  }

  asio::awaitable<void> handle(const Message& event) {
    if (stopping_) {
      co_return;  // no new work once stopping: the vault's thread must come to its end
    }
    switch (event.kind) {
      case MessageKind::Connected:
        ++clients_;
        idle_timer_.cancel();
        dispatcher_.on_connected(event.client_id, event.message.value_or(""));
        break;
      case MessageKind::Disconnected:
        clients_ = clients_ > 0 ? clients_ - 1 : 0;
        dispatcher_.on_disconnected(event.client_id);
        if (clients_ == 0) {
          arm_idle_timer();
        }
        break;
      case MessageKind::Message: {
        Reply reply = dispatcher_.receive(event.client_id, event.message.value_or(""));
        if (reply.vault_work) {
          ++vault_work_;
          lock_timer_.cancel();
          on_vault_thread(event.client_id, std::move(reply.vault_work));
        } else if (reply.answer) {
          co_await send(event.client_id, std::move(*reply.answer));
        }
        break;
      }
    }
  }

  // A passkey request waits on the vault (a slow disk, another process's write lock, a long
  // list), so it is worked on by the vault's own thread while this one goes on answering every
  // other client. The work guard keeps the loop running until the answer is back on it.
  void on_vault_thread(std::uint32_t client_id, std::function<std::optional<std::string>()> work) {
    asio::post(vault_thread_, [this, client_id, work = std::move(work),
                               guard = asio::make_work_guard(io_)]() mutable {
      std::optional<std::string> answer = work();
      asio::post(io_,
                 [this, client_id, answer = std::move(answer), guard = std::move(guard)]() mutable {
                   --vault_work_;
                   arm_lock_timer();
                   if (answer) {
                     asio::co_spawn(io_, send(client_id, std::move(*answer)), asio::detached);
                   }
                 });
    });
  }

  void wait_for_lock_signal() {
    lock_signal_.async_wait([this](const asio::error_code& error, int) {
      if (!error) {
        lock_vault("signal");
        wait_for_lock_signal();
      }
    });
  }

  // Counted from the end of the last passkey request; none while one is worked on.
  void arm_lock_timer() {
    if (lock_after_.count() == 0 || stopping_ || vault_work_ > 0) {
      return;
    }
    const std::uint64_t generation = ++lock_generation_;
    lock_timer_.expires_after(lock_after_);
    lock_timer_.async_wait([this, generation](const asio::error_code& error) {
      if (!error && generation == lock_generation_ && vault_work_ == 0) {
        lock_vault("idle");
      }
    });
  }

  void lock_vault(std::string_view reason) {
    const bool was_unlocked = lock_.unlocked();
    lock_.lock();
    log_line(fmt::format("Vault locked ({}){}", reason, was_unlocked ? "" : "; it was locked"));
    events_.write(EventLine("locked").add("reason", reason));
  }

  // The client's queue is bounded and is emptied by its connection task on this same thread, so
  // a full queue is waited out rather than taken as a failure.
  asio::awaitable<void> send(std::uint32_t client_id, std::string answer) {
    const auto give_up = std::chrono::steady_clock::now() + kAnswerRoomLimit;
    const std::string full = fmt::format("Failed to send to client {}: {}", client_id,
                                         ipc::send_error_text(ipc::SendError::Full));
    asio::steady_timer pause(io_);
    while (true) {
      const std::optional<std::string> error = server_.send_to(client_id, answer);
      if (!error) {
        co_return;
      }
      if (*error != full || std::chrono::steady_clock::now() >= give_up) {
        log_error(fmt::format("Answer to client {} lost: {}", client_id, *error));
        co_return;
      }
      pause.expires_after(kAnswerRetryPause);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }

  void arm_idle_timer() {
    if (idle_exit_.count() == 0 || stopping_) {
      return;
    }
    const std::uint64_t generation = ++idle_generation_;
    idle_timer_.expires_after(idle_exit_);
    idle_timer_.async_wait([this, generation](const asio::error_code& error) {
      // A wait that completed just before a cancel or a re-arm is stale.
      if (!error && generation == idle_generation_ && clients_ == 0) {
        log_line(fmt::format("No client for {} seconds; quitting", idle_exit_.count()));
        stop("idle");
      }
    });
  }

  void stop(std::string_view reason) {
    if (stopping_) {
      return;
    }
    stopping_ = true;
    events_.write(EventLine("stopping").add("reason", reason));
    dispatcher_.cancel_prompts();
    server_.stop();
    idle_timer_.cancel();
    lock_timer_.cancel();
    signals_.cancel();
    lock_signal_.cancel();
  }

  asio::io_context& io_;
  asio::thread_pool& vault_thread_;
  ipc::server::Server& server_;
  Dispatcher& dispatcher_;
  const EventLog& events_;
  const std::chrono::seconds idle_exit_;
  const std::chrono::seconds lock_after_;
  VaultLock& lock_;
  asio::steady_timer idle_timer_;
  std::uint64_t idle_generation_ = 0;
  asio::steady_timer lock_timer_;
  std::uint64_t lock_generation_ = 0;
  std::size_t vault_work_ = 0;
  asio::signal_set signals_;
  asio::signal_set lock_signal_;
  std::size_t clients_ = 0;
  bool stopping_ = false;
};

}  // namespace

int run_desktop_server(const ServerSettings& settings, Dispatcher& dispatcher,
                       const EventLog& events, VaultLock& lock) {
  asio::io_context io(1);
  auto [queue_sender, queue] = ipc::make_channel<Message>(kEventQueueCapacity);
  ipc::server::StartResult started =
      ipc::server::Server::start(io.get_executor(), settings.paths, std::move(queue_sender));
  if (!started.server) {
    log_error("Cannot start the IPC server: " + started.error);
    std::fprintf(stderr, "quorvalin-desktop: cannot start the IPC server: %s\n",
                 started.error.c_str());
    io.run();  // lets the listeners of paths started before the failure wind down
    return 1;
  }
  const SocketFiles sockets(started.server->bound());
  asio::thread_pool vault_thread(1);
  // Before anyone learns that it listens: from then on SIGINT and SIGTERM stop it cleanly.
  ServerLoop loop(io, vault_thread, *started.server, dispatcher, events, settings, lock);
  log_line(fmt::format("Listening on {}", fmt::join(sockets.paths(), ", ")));
  events.write(EventLine("listening").add("paths", sockets.paths()));
  // Whoever launched the desktop (the workspace, a service manager) learns it is ready to serve.
  sd_notify(0, "READY=1");
  loop.start(std::move(queue));
  io.run();  // returns once stopped, every task has ended and every vault answer is back
  vault_thread.join();
  lock.lock();  // however it stops (an idle exit too), the key goes first
  log_line("Vault locked (stopping)");
  sockets.remove();
  log_line("Stopped");
  return 0;
}

}  // namespace quorvalin_desktop

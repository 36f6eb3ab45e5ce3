#include "autofill_provider/provider_worker.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "core/eventlog/event.hpp"
#include "core/ipc/client.hpp"
#include "core/ipc/wire/announcement.hpp"

namespace autofill_provider {

namespace {

constexpr const char* kTarget = "autofill_provider";

asio::awaitable<void> run_connection(std::string path,
                                     desktop_core::ipc::Sender<std::string> incoming,
                                     desktop_core::ipc::Receiver<std::string> outgoing) {
  // Named rather than a temporary: g++ 12 destroys temporaries of a co_await expression twice.
  desktop_core::ipc::ClientAnnouncement announcement{desktop_core::ipc::ClientType::autofill()};
  std::optional<std::string> error = co_await desktop_core::ipc::client::run_connection(
      path, std::move(announcement), std::move(incoming), std::move(outgoing));
  if (error) {
    QV_EVENT(eventlog::Level::Error, kTarget, "Failed to connect to autofill IPC server: " + *error,
             {"path", eventlog::quoted(path)});
  }
}

// A fault inside a task leaves run() through the worker's top-level handler.
void rethrow_fault(std::exception_ptr fault) {
  if (fault) {
    std::rethrow_exception(fault);
  }
}

// A single-threaded runtime with its I/O and timer machinery already in place, so that a
// failure to build it shows here rather than at the connection task's first operation.
std::unique_ptr<asio::io_context> make_runtime() {
  try {
    auto runtime = std::make_unique<asio::io_context>(1);
    asio::steady_timer probe(*runtime);  // creates the event queue and the timer service
    return runtime;
  } catch (const std::exception&) {
    throw std::runtime_error("Can't create runtime");
  }
}

}  // namespace

void run_worker(WorkerParts parts) noexcept {
  try {
    std::unique_ptr<asio::io_context> owned_runtime = make_runtime();
    asio::io_context& runtime = *owned_runtime;
    asio::co_spawn(runtime,
                   run_connection(std::move(parts.endpoint_path), std::move(parts.incoming_sender),
                                  std::move(parts.outgoing_receiver)),
                   rethrow_fault);
    // The worker ends with the receive loop, whether or not the connection task is done; the
    // runtime's destruction then drops the task, which closes the socket. The loop may end inside
    // the connection task's send (it runs on the spot there), so its fault is rethrown only once
    // the runtime has stopped, rather than through that task.
    std::exception_ptr receive_fault;
    asio::co_spawn(runtime,
                   receive_loop(std::move(parts.incoming_receiver), std::move(parts.state)),
                   [&runtime, &receive_fault](std::exception_ptr fault) {
                     receive_fault = fault;
                     runtime.stop();
                   });
    runtime.run();
    rethrow_fault(receive_fault);
  } catch (const std::exception& fault) {
    QV_EVENT(eventlog::Level::Error, kTarget, "Provider worker stopped", {"error", fault.what()});
  } catch (...) {
    QV_EVENT(eventlog::Level::Error, kTarget, "Provider worker stopped",
             {"error", "unknown fault"});
  }
}

}  // namespace autofill_provider

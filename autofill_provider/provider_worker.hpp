#pragma once
// The provider client's worker thread: one single-threaded runtime that drives the IPC connection
// task and the receive loop, interleaved, until the receive loop ends.

#include <memory>
#include <string>

#include "autofill_provider/receive_loop.hpp"
#include "core/ipc/async/channel.hpp"

namespace autofill_provider {

// Everything the worker owns; moved into the thread.
struct WorkerParts {
  std::string endpoint_path;
  desktop_core::ipc::Sender<std::string> incoming_sender;      // handed to the connection task
  desktop_core::ipc::Receiver<std::string> outgoing_receiver;  // handed to the connection task
  desktop_core::ipc::Receiver<std::string> incoming_receiver;  // read by the receive loop
  std::shared_ptr<SharedClientState> state;
};

// The thread's body. Returns once the receive loop has ended and the runtime (with a connection
// task that may still be running) has been shut down. Never throws: a fault ("Can't create
// runtime", a poisoned registry, a throwing callback) is logged as "Provider worker stopped" with
// the field `error` and ends the worker, leaving the status as it was.
void run_worker(WorkerParts parts) noexcept;

}  // namespace autofill_provider

/*
 * Reads on a thread of its own and queues each outcome on the main run loop, while send writes
 * whole frames under a lock from the calling thread.
 */
#include "apps/quorvalin_browser_host/native_port.hpp"

#include <cassert>

#include "platform/foundation/run_loop.hpp"

namespace browser_host {

// reader_ is declared last, so the descriptor and the mutex are initialised before its thread
// starts.
NativePort::NativePort(int input_fd, int output_fd, InputHandler on_input)
    : output_fd_(output_fd), reader_([this, input_fd, handler = std::move(on_input)] {
        read_until_end(input_fd, handler);
      }) {}

NativePort::~NativePort() {
  if (reader_.joinable()) {
    reader_.join();
  }
}

bool NativePort::send(std::string_view message) {
  assert(message.size() <= kMaxMessageBytes);
  const std::string framed = frame(message);
  const platform::MutexLock lock(write_mutex_);
  return write_all(output_fd_, framed);
}

void NativePort::read_until_end(int input_fd, const InputHandler& on_input) {
  for (;;) {
    ReadOutcome outcome = read_message(input_fd);
    const bool last = std::holds_alternative<EndOfInput>(outcome) ||
                      std::holds_alternative<BrokenStream>(outcome);
    // Each task holds its own copy of the handler, so it can still run after the reader has ended.
    platform::RunLoop::main().perform(
        [on_input, outcome = std::move(outcome)]() mutable { on_input(std::move(outcome)); });
    if (last) {
      return;
    }
  }
}

}  // namespace browser_host

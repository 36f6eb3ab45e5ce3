#pragma once
// The host's end of a native-messaging port: a reader thread that reads messages from the input
// descriptor and hands each to the main run loop, and a writer that sends whole messages to the
// output descriptor under a lock.

#include <functional>
#include <string_view>
#include <thread>

#include "apps/quorvalin_browser_host/framing.hpp"
#include "platform/mutex.hpp"

namespace browser_host {

class NativePort {
 public:
  using InputHandler = std::function<void(ReadOutcome)>;

  // Starts reading `input_fd` at once. Every outcome, the last one (EndOfInput or BrokenStream)
  // included, is handed to `on_input` on the main run loop (RunLoop::main().perform), in stream
  // order; the reader ends after the last one. The descriptors stay open and owned by the caller.
  NativePort(int input_fd, int output_fd, InputHandler on_input);
  // Joins the reader. REQUIRES: the reader has handed over its last outcome, or the input
  // descriptor has reached its end.
  ~NativePort();
  NativePort(const NativePort&) = delete;
  NativePort& operator=(const NativePort&) = delete;

  // Writes `message` with its length prefix in one piece, so that messages written from several
  // threads never interleave. Thread-safe. False when the output refused it (the browser went).
  // REQUIRES: message.size() <= kMaxMessageBytes (the answer writer enforces it).
  bool send(std::string_view message);

 private:
  void read_until_end(int input_fd, const InputHandler& on_input);

  int output_fd_;
  platform::Mutex write_mutex_;  // held for a whole message: messages never interleave
  std::thread reader_;
};

}  // namespace browser_host

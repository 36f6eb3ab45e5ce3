#pragma once
// The host process's service of one native-messaging port: it reads each message the browser
// extension's background writes, starts a request run for a create, get or status, cancels one
// for a cancel, and writes each answer when its request ends. Everything but the reading runs on
// the main run loop.

#include <optional>
#include <string>

#include "apps/quorvalin_browser_host/native_port.hpp"
#include "apps/quorvalin_browser_host/request_table.hpp"

namespace browser_host {

class Host {
 public:
  // Serves the port on `input_fd` and `output_fd` until the input ends. REQUIRES: the main
  // thread; one Host per process at a time.
  Host(int input_fd, int output_fd);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs the main run loop until the input has ended, then lets every request still in flight
  // go (its view disappears, its controller and with it its desktop connection go). Returns the
  // exit status: 0 when the input ended between messages, 1 when it broke (a message on
  // standard error says how).
  int run();

 private:
  void on_input(ReadOutcome outcome);
  void on_message(const std::string& text);
  void on_oversized(const Oversized& oversized);
  void start_request(const HostRequest& request);
  void send(const std::string& answer);

  RequestTable requests_;
  bool input_ended_ = false;
  std::optional<std::string> broken_;
  // Last: its reader hands messages to the members above.
  NativePort port_;
};

}  // namespace browser_host

#pragma once
// A desktop application that misbehaves on purpose, listening on the socket path the extension
// resolves. Written on a raw socket rather than the IPC server, because it must be able to write
// what no well-behaved server can: broken frames, frames over the size limit.
//
// Its own thread accepts one connection at a time and reads frames from it: the announcement,
// then messages. The test drives the rest: it takes the requests that expect an answer, writes
// whatever bytes it likes to the connection and closes it when it likes.
//
// Thread-safety: every member may be called from any thread. Destruction stops the thread,
// closes every descriptor and removes the socket file.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace whole_road {

// One frame: the 4-byte little-endian length, then `payload`.
std::string frame(std::string_view payload);
// A frame header claiming `length` bytes, with nothing after it.
std::string frame_header(std::uint32_t length);

class ScriptedDesktop {
 public:
  struct Request {
    std::uint32_t sequence_number = 0;
    std::string text;
  };

  // Makes the socket's directory (owner-only) and listens at `socket_path`; a test failure when
  // it cannot.
  explicit ScriptedDesktop(std::string socket_path);
  ~ScriptedDesktop();
  ScriptedDesktop(const ScriptedDesktop&) = delete;
  ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

  // The next received message that expects an answer (sequenceNumber not 0); nothing, and a test
  // failure, when none comes within the limit.
  std::optional<Request> next_request(std::chrono::seconds limit = std::chrono::seconds(60));
  // Writes `bytes` as they are to the connection now served; false when there is none or the
  // extension has closed it.
  bool write(std::string_view bytes);
  // Ends the connection now served, as a desktop that closes its socket.
  void close_connection();
  // Every frame received so far, each connection's announcement included, in order.
  std::vector<std::string> received() const;

 private:
  bool listen();
  void run();
  // Reads one connection until it ends or the desktop stops.
  void serve(int connection);
  void take_frames(std::string& buffer, bool& announced);

  std::string socket_path_;
  int listener_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int connection_ = -1;                // guarded by mutex_; the one being served
  std::vector<std::string> received_;  // guarded by mutex_
  std::deque<Request> requests_;       // guarded by mutex_; not yet taken
  std::thread thread_;
};

}  // namespace whole_road

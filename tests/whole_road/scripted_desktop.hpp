#pragma once
// A desktop application that misbehaves on purpose, listening on the socket path the extension
// resolves. Written on a raw socket rather than the IPC server, because it must be able to write
// what no well-behaved server can: broken frames, frames over the size limit.
//
// It serves one connection at a time. It reads the announcement, then frames; each request that
// expects an answer (a sequenceNumber other than 0) gets the bytes the script returns, after
// which the connection is closed if the script says so. One-way messages get nothing.
//
// Thread-safety: the script runs on the desktop's own thread; `received` may be called from any
// thread. Destruction stops the thread, closes every descriptor and removes the socket file.

#include <cstdint>
#include <functional>
#include <mutex>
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
  struct Reply {
    std::string bytes;  // written as they are: frames, or anything else
    bool close_after = true;
  };
  using Script = std::function<Reply(std::uint32_t sequence_number, const std::string& request)>;

  // Makes the socket's directory (owner-only) and listens at `socket_path`; fails the test when
  // it cannot.
  ScriptedDesktop(std::string socket_path, Script script);
  ~ScriptedDesktop();
  ScriptedDesktop(const ScriptedDesktop&) = delete;
  ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

  // Every frame received so far, each connection's announcement included, in order.
  std::vector<std::string> received() const;

 private:
  bool listen();
  void run();
  // Serves one connection until it ends, the script closes it or the desktop stops.
  void serve(int connection);
  // Handles the complete frames at the front of `buffer`; false once the connection is closed.
  bool handle_frames(int connection, std::string& buffer, bool& announced);

  std::string socket_path_;
  Script script_;
  int listener_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace whole_road

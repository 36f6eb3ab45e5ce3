#pragma once
// The socket files a server bound, remembered by identity so that only those are removed: a file
// at the same path that is another socket now (another server's) is left alone.

#include <string>
#include <vector>

#include "core/ipc/server.hpp"

namespace quorvalin_desktop {

class SocketFiles {
 public:
  // `bound` as the server reports it, noted when each socket was bound.
  explicit SocketFiles(std::vector<desktop_core::ipc::server::BoundSocket> bound)
      : bound_(std::move(bound)) {}

  // Removes each socket that is still the same file (same device and inode).
  void remove() const;

  // The paths of the bound sockets.
  std::vector<std::string> paths() const;

 private:
  std::vector<desktop_core::ipc::server::BoundSocket> bound_;
};

}  // namespace quorvalin_desktop

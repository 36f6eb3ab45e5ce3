#pragma once
// The socket files a server created, remembered by identity so that only those are removed.

#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvalin_desktop {

class SocketFiles {
 public:
  // Notes the sockets now at `paths` (paths without a socket are skipped).
  explicit SocketFiles(const std::vector<std::string>& paths);

  // Removes each noted socket that is still the same file (same device and inode).
  void remove() const;

  // The paths that held a socket when noted.
  std::vector<std::string> paths() const;

 private:
  struct Noted {
    std::string path;
    dev_t device;
    ino_t inode;
  };
  std::vector<Noted> noted_;
};

}  // namespace quorvalin_desktop

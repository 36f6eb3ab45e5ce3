/*
 * Unlinks the files in bound_ whose identity still matches, and lists the recorded paths whether
 * or not the files still exist.
 */
#include "apps/quorvalin_desktop/server/socket_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvalin_desktop {

void SocketFiles::remove() const {
  for (const auto& socket : bound_) {
    struct stat metadata {};
    // lstat does not follow a symbolic link, so a link now at the path fails S_ISSOCK and stays.
    if (::lstat(socket.path.c_str(), &metadata) == 0 && S_ISSOCK(metadata.st_mode) &&
        metadata.st_dev == socket.device && metadata.st_ino == socket.inode) {
      ::unlink(socket.path.c_str());
    }
  }
}

std::vector<std::string> SocketFiles::paths() const {
  std::vector<std::string> out;
  for (const auto& socket : bound_) {
    out.push_back(socket.path);
  }
  return out;
}

}  // namespace quorvalin_desktop

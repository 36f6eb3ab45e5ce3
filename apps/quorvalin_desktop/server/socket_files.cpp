#include "apps/quorvalin_desktop/server/socket_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvalin_desktop {

SocketFiles::SocketFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat metadata {};
    if (::lstat(path.c_str(), &metadata) == 0 && S_ISSOCK(metadata.st_mode)) {
      noted_.push_back({path, metadata.st_dev, metadata.st_ino});
    }
  }
}

void SocketFiles::remove() const {
  for (const Noted& socket : noted_) {
    struct stat metadata {};
    if (::lstat(socket.path.c_str(), &metadata) == 0 && S_ISSOCK(metadata.st_mode) &&
        metadata.st_dev == socket.device && metadata.st_ino == socket.inode) {
      ::unlink(socket.path.c_str());
    }
  }
}

std::vector<std::string> SocketFiles::paths() const {
  std::vector<std::string> out;
  for (const Noted& socket : noted_) {
    out.push_back(socket.path);
  }
  return out;
}

}  // namespace quorvalin_desktop

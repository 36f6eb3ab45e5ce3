/*
 * Turns one getsockopt call into either the peer's credentials or the system's error text.
 */
#include "core/ipc/internal/peer_credentials.hpp"

#include <cerrno>
#include <system_error>

#include <sys/socket.h>

namespace desktop_core::ipc {

PeerCredentialsRead read_peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    // errno is read at once, since a later library call may overwrite it.
    return {std::nullopt, std::system_category().message(errno)};
  }
  return {PeerCredentials{credentials.pid, credentials.uid, credentials.gid}, {}};
}

}  // namespace desktop_core::ipc

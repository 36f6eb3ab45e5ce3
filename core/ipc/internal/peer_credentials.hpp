#pragma once
// Who is at the other end of a connected Unix-domain socket, as the kernel recorded it when the
// connection was made (SO_PEERCRED). Cannot be forged by the peer.

#include <optional>
#include <string>

#include <sys/types.h>

namespace desktop_core::ipc {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct PeerCredentialsRead {
  std::optional<PeerCredentials> credentials;
  std::string error;  // the system's error text when `credentials` is absent
};

// `fd` is a connected Unix-domain stream socket. Thread-safe; does not block.
PeerCredentialsRead read_peer_credentials(int fd);

}  // namespace desktop_core::ipc

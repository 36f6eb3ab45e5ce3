// The journal backend: one sd_journal_send per entry, with the entry's fields beside MESSAGE so
// that `journalctl OS_LOG_CATEGORY=default` and the like can select them.
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "platform/os_log/os_log_backend.hpp"

namespace platform {
namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

class JournalBackend : public OsLogBackend {
 public:
  void write(const OsLogEntry& entry) override {
    // sd_journal_send takes C strings; the views are not terminated.
    const std::string subsystem(entry.subsystem);
    const std::string category(entry.category);
    const std::string line(entry.line);
    const std::string type(os_log_type_name(entry.type));
    // Delivery failures are dropped, as the platform drops lines it cannot keep.
    (void)sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%i", journal_priority(entry.type),
                          "SYSLOG_IDENTIFIER=%s", subsystem.c_str(), "OS_LOG_SUBSYSTEM=%s",
                          subsystem.c_str(), "OS_LOG_CATEGORY=%s", category.c_str(),
                          "OS_LOG_TYPE=%s", type.c_str(), nullptr);
  }
};

}  // namespace

std::shared_ptr<OsLogBackend> make_journal_backend() {
  return std::make_shared<JournalBackend>();
}

int journal_priority(OsLogType type) {
  switch (type) {
    case OsLogType::Debug:
      return 7;
    case OsLogType::Info:
      return 6;
    case OsLogType::Default:
      return 5;
    case OsLogType::Error:
      return 3;
    case OsLogType::Fault:
      return 2;
  }
  return 5;
}

bool journal_reachable() {
  // Connecting a datagram socket succeeds only when the socket file exists and someone is bound
  // to it, which is exactly when sd_journal_send can deliver.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kJournalSocket, sizeof kJournalSocket);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace platform

// The server's announcement reader on any bytes: it must never crash, and whatever it accepts
// must render to an announcement it accepts again as the same client.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ipc/wire/announcement_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const desktop_core::ipc::AnnouncementRead read = desktop_core::ipc::read_announcement(text);
  if (read.announcement) {
    const auto again = desktop_core::ipc::read_announcement(read.announcement->to_json());
    if (!again.announcement || again.announcement->client_type != read.announcement->client_type) {
      std::abort();
    }
  } else if (read.error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}

#pragma once
// The host's OS log: category "browser-host" of the extension's subsystem, each line prefixed
// with "[browser-host] ". Standard output carries protocol messages only, so this is where the
// host says what it does. Thread-safe.

#include <string_view>

#include "platform/os_log/os_log.hpp"

namespace browser_host {

inline constexpr std::string_view kHostLogCategory = "browser-host";

void log_default(std::string_view text);
void log_error(std::string_view text);

}  // namespace browser_host

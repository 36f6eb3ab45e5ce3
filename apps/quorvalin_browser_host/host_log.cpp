/*
 * Sends the host's messages at two levels through one helper and one shared log handle.
 */
#include "apps/quorvalin_browser_host/host_log.hpp"

#include <string>

#include "autofill_extension/controller/controller_log.hpp"

namespace browser_host {

namespace {

void write(platform::OsLogType type, std::string_view text) {
  // Created on the first call only; the language makes this initialization happen once even when
  // threads race to it.
  static const platform::os_log_t log =
      platform::os_log_create(autofill_extension::kExtensionLogSubsystem, kHostLogCategory);
  // Spares building the prefixed string for a disabled level.
  if (platform::os_log_type_enabled(log, type)) {
    platform::os_log_with_type(log, type, "[browser-host] " + std::string(text));
  }
}

}  // namespace

void log_default(std::string_view text) {
  write(platform::OsLogType::Default, text);
}

void log_error(std::string_view text) {
  write(platform::OsLogType::Error, text);
}

}  // namespace browser_host

/*
 * Puts controller messages into the OS log, checking first that the level is enabled so that a
 * disabled one costs no cutting or copying.
 */
#include "autofill_extension/controller/controller_log.hpp"

#include <string>

#include "platform/utf8.hpp"

namespace autofill_extension {

platform::os_log_t controllerLogger() {
  return platform::os_log_create(kExtensionLogSubsystem, kControllerLogCategory);
}

void logMessage(platform::os_log_t logger, platform::OsLogType type, std::string_view text) {
  if (!platform::os_log_type_enabled(logger, type)) {
    return;
  }
  const std::string_view shown = platform::clip_utf8(text, kLoggedTextLimit);
  std::string line = "[autofill-extension] ";
  line += shown;
  // The sizes differ only after a cut, so a text of exactly 1024 bytes gets no length suffix.
  if (shown.size() != text.size()) {
    line += "  length=" + std::to_string(text.size());
  }
  platform::os_log_with_type(logger, type, line);
}

}  // namespace autofill_extension

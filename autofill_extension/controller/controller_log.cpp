#include "autofill_extension/controller/controller_log.hpp"

#include <string>

namespace autofill_extension {

platform::os_log_t controllerLogger() {
  return platform::os_log_create(kExtensionLogSubsystem, kControllerLogCategory);
}

void logMessage(platform::os_log_t logger, platform::OsLogType type, std::string_view text) {
  if (!platform::os_log_type_enabled(logger, type)) {
    return;
  }
  std::string line = "[autofill-extension] ";
  line += text;
  platform::os_log_with_type(logger, type, line);
}

}  // namespace autofill_extension

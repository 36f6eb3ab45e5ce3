// Prints what the platform sees for the running executable, one "name=value" line each, so that
// tests can copy this program into bundle trees and check the lookups of a real process.
//   bundle_probe [GROUP] [KEY]   (KEY defaults to CFBundleIdentifier)
#include <cstdio>
#include <optional>
#include <string>

#include "platform/foundation/app_group.hpp"
#include "platform/foundation/bundle.hpp"

namespace {

std::string shown(const std::optional<std::string>& value) {
  return value ? *value : "(none)";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string group = argc > 1 ? argv[1] : "";
  const std::string key = argc > 2 ? argv[2] : "CFBundleIdentifier";
  const auto bundle = platform::Bundle::main_bundle();
  const auto value = bundle.object_for_info_dictionary_key(key);
  const auto container = platform::FileManager::default_manager()
                             .container_url_for_security_application_group_identifier(group);
  std::printf("executable=%s\nbundle=%s\n%s=%s\ncontainer=%s\n", bundle.executable_path().c_str(),
              bundle.bundle_url().c_str(), key.c_str(),
              shown(value ? value->string() : std::nullopt).c_str(), shown(container).c_str());
  return 0;
}

/*
 * Builds an error's two texts; description quotes what localizedDescription picks, so a
 * description stored in userInfo appears there twice, in the quotes and in the UserInfo list.
 */
#include "platform/foundation/error.hpp"

#include <fmt/format.h>

namespace platform {

std::string Error::localizedDescription() const {
  if (const auto found = userInfo.find(NSLocalizedDescriptionKey); found != userInfo.end()) {
    return found->second;
  }
  return fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", domain, code);
}

std::string Error::description() const {
  std::string text =
      fmt::format("Error Domain={} Code={} \"{}\"", domain, code, localizedDescription());
  if (!userInfo.empty()) {
    text += " UserInfo={";
    // Empty before the first pair, a comma afterwards, so no comma is left over.
    const char* separator = "";
    for (const auto& [key, value] : userInfo) {
      text += fmt::format("{}{}={}", separator, key, value);
      separator = ", ";
    }
    text += '}';
  }
  return text;
}

}  // namespace platform

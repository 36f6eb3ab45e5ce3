#pragma once
// NSError: the platform's error object, a domain, a code and a user-information dictionary.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/export.hpp"

namespace platform {

inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";

struct PLATFORM_EXPORT Error {
  std::string domain;
  std::int64_t code = 0;
  std::map<std::string, std::string, std::less<>> userInfo;

  // userInfo's NSLocalizedDescriptionKey when present; otherwise the platform's generic text
  // "The operation couldn’t be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;
  // The debug form, as `%@` shows an error: "Error Domain=<domain> Code=<code> \"<description>\""
  // followed by " UserInfo={...}" when userInfo is not empty.
  std::string description() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform

#pragma once
// Texts from outside (relying-party identifiers, user names, preference constants) as they may
// appear inside one log line: well-formed UTF-8 is kept, while control characters, backslashes
// and ill-formed bytes become \xNN escapes, so a field can neither break the line nor make it
// invalid UTF-8.

#include <string>
#include <string_view>

namespace platform::authentication_services_internal {

std::string printable(std::string_view text);

}  // namespace platform::authentication_services_internal

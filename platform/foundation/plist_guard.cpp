#include "platform/foundation/internal/plist_guard.hpp"

namespace platform::internal {

std::optional<std::string> plist_refusal(std::string_view bytes) {
  // libplist reads "bplist00" files as binary and everything else as XML. A file of another
  // binary version is measured both ways, so that no reading of it goes unmeasured.
  if (bytes.starts_with("bplist")) {
    if (auto refusal = binary_plist_refusal(bytes)) {
      return refusal;
    }
    if (bytes.starts_with("bplist00")) {
      return std::nullopt;
    }
  }
  return xml_plist_refusal(bytes);
}

}  // namespace platform::internal

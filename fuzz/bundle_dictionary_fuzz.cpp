// Any bytes given as bundle information either read as nothing or as a dictionary whose every
// value can be visited, within the readers' bound on values and nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/plist_bounds.hpp"
#include "platform/foundation/bundle_dictionary.hpp"

namespace {

void visit(const platform::PlistValue& value, int depth) {
  (void)value.string();
  for (const char* key : {"QuorvalinAppGroupIdentifier", "CFBundleIdentifier",
                          "com.apple.security.application-groups"}) {
    if (auto child = value.get(key); child && depth < 32) {
      visit(*child, depth + 1);
    }
  }
  if (depth < 32) {
    for (const auto& item : value.items()) {
      visit(item, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto dictionary = platform::dictionary_with_contents_of_data(bytes)) {
    visit(*dictionary, 0);
  }
  fuzz_support::check_plist_bounds(bytes);
  return 0;
}

// Any bytes given as a strings table read as nothing or as a table of texts, within the readers'
// bound on values and nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/plist_bounds.hpp"
#include "platform/foundation/internal/strings_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto table = platform::internal::StringsTable::fromData(bytes)) {
    for (const char* key : {"autofillConfigurationMessage", "greeting", "", "count"}) {
      (void)table->text(key);
    }
  }
  fuzz_support::check_plist_bounds(bytes);
  return 0;
}

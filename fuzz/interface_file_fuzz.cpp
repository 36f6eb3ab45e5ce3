// Any bytes given as an interface file either read as a view tree whose outlets are all inside it,
// or fail with InterfaceFileError; nothing else escapes, and the property list under it stays
// within the readers' bound on values and nesting (views shared by reference included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/plist_bounds.hpp"
#include "platform/appkit/internal/interface_reader.hpp"

namespace {

bool contains(const platform::View& root, const platform::View* wanted, int depth) {
  if (&root == wanted) {
    return true;
  }
  for (const auto& child : root.subviews()) {
    if (depth < platform::internal::kMaxViewDepth && contains(*child, wanted, depth + 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto loaded = platform::internal::readInterface(bytes, "fuzz.nib");
    for (const auto& [name, view] : loaded.outlets) {
      if (name.empty() || view == nullptr || !contains(*loaded.root, view.get(), 1)) {
        std::abort();
      }
      (void)platform::internal::viewClassName(*view);
    }
  } catch (const platform::InterfaceFileError&) {
  }
  fuzz_support::check_plist_bounds(bytes);
  return 0;
}

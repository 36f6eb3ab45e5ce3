#pragma once
// The bound every property-list reader keeps whatever the bytes: a reading that succeeds holds at
// most kMaxPlistNodes values nested at most kMaxPlistDepth deep, so that neither building it nor
// freeing it can exhaust memory or the stack. A fuzz target aborts on a breach, which turns an
// exponential expansion or a deep nesting into a finding long before it would exhaust anything.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/bundle_dictionary.hpp"
#include "platform/foundation/internal/plist_guard.hpp"

namespace fuzz_support {

inline void check_plist_bounds(std::string_view bytes) {
  using platform::internal::kMaxPlistDepth;
  using platform::internal::kMaxPlistNodes;
  const auto reading = platform::read_plist_dictionary(bytes);
  if (!reading.dictionary) {
    return;
  }
  // Walked with an explicit stack: the tree is the thing whose depth is in question.
  std::vector<std::pair<platform::PlistValue, std::size_t>> pending{{*reading.dictionary, 1}};
  std::uint64_t values = 0;
  while (!pending.empty()) {
    const auto [value, depth] = std::move(pending.back());
    pending.pop_back();
    const auto entries = value.values();
    values += 1 + entries.size();  // a dictionary's keys are values too
    if (values > kMaxPlistNodes || depth > kMaxPlistDepth ||
        (!entries.empty() && depth + 1 > kMaxPlistDepth)) {
      std::abort();
    }
    for (auto& child : value.items()) {
      pending.emplace_back(std::move(child), depth + 1);
    }
    for (const auto& child : entries) {
      pending.emplace_back(child, depth + 1);
    }
  }
}

}  // namespace fuzz_support

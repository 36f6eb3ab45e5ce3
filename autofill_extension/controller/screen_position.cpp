/*
 * Brings screen coordinates into the 32-bit range without overflow; getWindowDetails rounds both
 * coordinates first and then shifts x.
 */
#include "autofill_extension/controller/screen_position.hpp"

#include <cmath>
#include <limits>

namespace autofill_extension {

std::int32_t roundToInt32(double value) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) {
    return 0;
  }
  const double rounded = std::round(value);
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (rounded <= kMin) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= kMax) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) {
  // Added in 64 bits, where two 32-bit values cannot overflow: 2147483600 + 100 gives 2147483700,
  // returned as 2147483647.
  const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
  if (sum > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (sum < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace autofill_extension

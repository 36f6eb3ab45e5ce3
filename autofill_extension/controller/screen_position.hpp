#pragma once
// From AppKit's screen coordinates (origin at the bottom-left of the main screen, y upwards) to
// the core's window position (origin at the top-left, y downwards, whole points).

#include <cstdint>

namespace autofill_extension {

// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). Values that
// do not fit a signed 32-bit integer saturate; NaN gives 0.
std::int32_t roundToInt32(double value);

// a + b, saturating at the limits of a signed 32-bit integer.
std::int32_t saturatingAdd(std::int32_t a, std::int32_t b);

}  // namespace autofill_extension

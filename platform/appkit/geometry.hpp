#pragma once
// Core Graphics geometry as AppKit uses it: points and rectangles in screen points, with the
// origin at the bottom-left corner of the main screen and y growing upwards.

#include <string>

#include "platform/export.hpp"

namespace platform {

struct CGPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
};

inline constexpr CGRect CGRectZero{};

// Equal origins and sizes, after standardizing negative sizes.
PLATFORM_EXPORT bool CGRectEqualToRect(const CGRect& a, const CGRect& b);
// The height of the standardized rectangle (never negative).
PLATFORM_EXPORT double CGRectGetHeight(const CGRect& rect);
// "{{x, y}, {width, height}}", each number in its shortest form: {{250.5, 300}, {800, 600}}.
PLATFORM_EXPORT std::string NSStringFromRect(const CGRect& rect);

}  // namespace platform

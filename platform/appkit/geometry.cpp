#include "platform/appkit/geometry.hpp"

#include <fmt/format.h>

namespace platform {
namespace {

// The same rectangle with a non-negative width and height.
CGRect standardized(CGRect rect) {
  if (rect.size.width < 0) {
    rect.origin.x += rect.size.width;
    rect.size.width = -rect.size.width;
  }
  if (rect.size.height < 0) {
    rect.origin.y += rect.size.height;
    rect.size.height = -rect.size.height;
  }
  return rect;
}

}  // namespace

bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
  const auto left = standardized(a);
  const auto right = standardized(b);
  return left.origin == right.origin && left.size == right.size;
}

double CGRectGetHeight(const CGRect& rect) {
  return standardized(rect).size.height;
}

std::string NSStringFromRect(const CGRect& rect) {
  // {fmt}'s default form of a double is the shortest text that reads back as the same value.
  return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", rect.origin.x, rect.origin.y, rect.size.width,
                     rect.size.height);
}

}  // namespace platform

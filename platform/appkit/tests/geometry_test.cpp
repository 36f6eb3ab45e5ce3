/*
 * Checks how rectangles are written as text, compared and measured, with tables of cases that
 * include negative sizes and negative zero.
 */
#include "platform/appkit/geometry.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The sum 0.1 + 0.2 needs 17 digits to read back as the same double, while 250.5 must gain no
// trailing zeros. 1e21 covers the exponent form.
TEST(Geometry, NSStringFromRectWritesEachNumberInItsShortestForm) {
  struct Case {
    CGRect rect;
    std::string text;
  };
  const Case cases[] = {
      {{{250.5, 300}, {800, 600}}, "{{250.5, 300}, {800, 600}}"},
      {CGRectZero, "{{0, 0}, {0, 0}}"},
      {{{-12.25, -0.5}, {-3, 0.001}}, "{{-12.25, -0.5}, {-3, 0.001}}"},
      {{{0.1 + 0.2, 1.0 / 3}, {1e21, 1920}},
       "{{0.30000000000000004, 0.3333333333333333}, {1e+21, 1920}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NSStringFromRect(c.rect), c.text);
  }
}

// An x of 10 with width -5 covers 5 to 10, so it equals x 5 with width 5.
TEST(Geometry, RectanglesCompareAndMeasureStandardized) {
  struct Case {
    CGRect a;
    CGRect b;
    bool equal;
  };
  const Case cases[] = {
      {{{10, 20}, {5, 8}}, {{10, 20}, {5, 8}}, true},
      // A negative size spans from origin + size to origin.
      {{{10, 20}, {-5, -8}}, {{5, 12}, {5, 8}}, true},
      {{{10, 20}, {-5, 8}}, {{5, 20}, {5, 8}}, true},
      {{{0, 0}, {-5, 5}}, {{0, 0}, {5, 5}}, false},
      {{{10, 20}, {5, 8}}, {{10, 21}, {5, 8}}, false},
      {{{10, 20}, {5, 8}}, {{10, 20}, {5, 9}}, false},
      {CGRectZero, {{0, 0}, {-0.0, 0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NSStringFromRect(c.a) + " vs " + NSStringFromRect(c.b));
    EXPECT_EQ(CGRectEqualToRect(c.a, c.b), c.equal);
    // Swapping the operands shows that standardizing applies to both sides.
    EXPECT_EQ(CGRectEqualToRect(c.b, c.a), c.equal);
  }
  EXPECT_EQ(CGRectGetHeight({{0, 100}, {10, -8.5}}), 8.5);
  EXPECT_EQ(CGRectGetHeight({{0, 0}, {1920, 1080}}), 1080);
}

}  // namespace
}  // namespace platform

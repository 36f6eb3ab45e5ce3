/*
 * Makes 200 UUIDs and checks that each has the version 4 form, gives the same text when asked
 * twice, and differs from the others, which the set's size shows.
 */
#include "platform/foundation/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UUID, IsARandomVersion4UuidInUpperCaseText) {
  // Version nibble 4, variant bits 10xx.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const UUID uuid;
    const auto text = uuid.uuidString();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_EQ(uuid.uuidString(), text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace platform

/*
 * Checks the two texts an Error gives: the localized description, and the longer form with domain,
 * code and user info. A description stored under NSLocalizedDescriptionKey replaces the generic
 * sentence in both.
 */
#include "platform/foundation/error.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Error, DescribesItselfAsThePlatformDoes) {
  struct Case {
    Error error;
    std::string localized;
    std::string description;
  };
  // Shared by the first case's two expectations, since the long form quotes the localized one.
  // That case has no user info, so the UserInfo part is left out altogether.
  const std::string generic =
      "The operation couldn\u2019t be completed. (ASExtensionErrorDomain error 1.)";
  const Case cases[] = {
      {{"ASExtensionErrorDomain", 1, {}},
       generic,
       "Error Domain=ASExtensionErrorDomain Code=1 \"" + generic + "\""},
      {{"Quorvalin", -3, {{std::string(NSLocalizedDescriptionKey), "Disconnected"}}},
       "Disconnected",
       "Error Domain=Quorvalin Code=-3 \"Disconnected\" UserInfo={NSLocalizedDescription="
       "Disconnected}"},
      // Without a description the generic text stands, and the keys are shown in order.
      {{"platform.workspace", 4, {{"b", "2"}, {"a", "1"}}},
       "The operation couldn\u2019t be completed. (platform.workspace error 4.)",
       "Error Domain=platform.workspace Code=4 \"The operation couldn\u2019t be completed. "
       "(platform.workspace error 4.)\" UserInfo={a=1, b=2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.error.localizedDescription(), c.localized);
    EXPECT_EQ(c.error.description(), c.description);
  }
}

}  // namespace
}  // namespace platform

/*
 * Checks each extension error code against its number, and the texts that an Error built from it
 * gives. The numbers are written out, so a changed enum value fails here.
 */
#include "platform/authentication_services/extension_errors.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ExtensionErrorTest, CarriesTheDomainTheCodeAndNoUserInformation) {
  struct Case {
    ASExtensionErrorCode code;
    std::int64_t value;
  };
  // A code added to the enum needs a row here to be covered.
  const std::vector<Case> cases = {
      {ASExtensionErrorCode::Failed, 0},
      {ASExtensionErrorCode::UserCanceled, 1},
      {ASExtensionErrorCode::UserInteractionRequired, 100},
      {ASExtensionErrorCode::CredentialIdentityNotFound, 101},
      {ASExtensionErrorCode::MatchedExcludedCredential, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Error error = makeExtensionError(c.code);
    EXPECT_EQ(error.domain, "ASExtensionErrorDomain");
    EXPECT_EQ(error.code, c.value);
    EXPECT_TRUE(error.userInfo.empty());
    // With no user information, the localized description falls back to this generic sentence,
    // which names the domain and code.
    const std::string generic =
        "The operation couldn\u2019t be completed. (ASExtensionErrorDomain "
        "error " +
        std::to_string(c.value) + ".)";
    EXPECT_EQ(error.localizedDescription(), generic);
    // The description repeats that sentence in quotes after the domain and code.
    EXPECT_EQ(error.description(), "Error Domain=ASExtensionErrorDomain Code=" +
                                       std::to_string(c.value) + " \"" + generic + "\"");
  }
}

}  // namespace
}  // namespace platform

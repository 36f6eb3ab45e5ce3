#include <set>

#include <gtest/gtest.h>

#include "autofill_interface/description.hpp"

namespace autofill_provider {
namespace {

TEST(QuorvalinError, DisplayAndDebugForms) {
  struct Case {
    QuorvalinError error;
    std::string display;
    std::string debug;
  };
  const Case cases[] = {
      {QuorvalinError::internal("abc"), "Internal error occurred: abc", "Internal(\"abc\")"},
      {QuorvalinError::internal(""), "Internal error occurred: ", "Internal(\"\")"},
      {QuorvalinError::internal("say \"hi\"\n"), "Internal error occurred: say \"hi\"\n",
       "Internal(\"say \\\"hi\\\"\\n\")"},
      {QuorvalinError::disconnected(), "Client is disconnected from autofill IPC service",
       "Disconnected"},
      {QuorvalinError::excluded_credential_matched(),
       "The vault holds a credential the relying party asked to exclude",
       "ExcludedCredentialMatched"},
      {QuorvalinError::credential_not_found(), "The vault holds none of the requested credentials",
       "CredentialNotFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  EXPECT_EQ(display(CallbackError::Timeout), "Callback timed out");
  EXPECT_EQ(display(CallbackError::Cancelled), "Callback cancelled");
}

TEST(Description, FingerprintsAreDistinctAndFollowTheSignature) {
  namespace d = description;
  const std::set<std::uint16_t> all = {d::kConnect,
                                       d::kInitializeLogging,
                                       d::kGetConnectionStatus,
                                       d::kPreparePasskeyRegistration,
                                       d::kPreparePasskeyAssertion,
                                       d::kPreparePasskeyAssertionWithoutUserInterface,
                                       d::kCancelRequest,
                                       d::kSendNativeStatus,
                                       d::kRegistrationOnComplete,
                                       d::kRegistrationOnError,
                                       d::kAssertionOnComplete,
                                       d::kAssertionOnError};
  EXPECT_EQ(all.size(), 12u);
  // A renamed argument or a different argument type is a different signature.
  static_assert(d::fingerprint<d::Nothing>("cancel_request", d::Arg<d::ClientObject>{"self"},
                                           d::Arg<std::string>{"ctx"}) != d::kCancelRequest);
  static_assert(d::fingerprint<d::Nothing>("cancel_request", d::Arg<d::ClientObject>{"self"},
                                           d::Arg<Bytes>{"context"}) != d::kCancelRequest);
  EXPECT_EQ(d::kInterfaceVersion, 26u);
}

}  // namespace
}  // namespace autofill_provider

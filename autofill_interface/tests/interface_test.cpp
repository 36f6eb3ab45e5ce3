/*
 * Pins the parts of the interface description that both sides of the boundary must agree on: error
 * texts, signature fingerprints, enumeration names and the order of the fingerprint check. Checks
 * on constant expressions use static_assert and stop the build, while the rest run as GoogleTest
 * cases. The fingerprint tests change one detail of a signature at a time, so a failure points at
 * the detail the hash missed.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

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
  // The third row separates the two forms: display passes quotes and the newline through raw,
  // while debug wraps the text in quotes and writes them as \" and \n.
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
  // A set drops duplicates, so two operations with equal fingerprints would leave fewer than 13
  // entries.
  std::set<std::uint16_t> all;
  for (const d::CheckedFingerprint& f : d::kCheckOrder) {
    all.insert(f.fingerprint);
  }
  EXPECT_EQ(all.size(), 13u);
  // A renamed argument or a different argument type is a different signature.
  constexpr std::uint16_t kCancelRequest = d::operations::cancel_request::kFingerprint;
  // Only the argument name differs here, "ctx" for "context"; the next assertion keeps the name
  // and changes only the type.
  static_assert(d::fingerprint<d::Nothing>("cancel_request", d::Arg<d::ClientObject>{"self"},
                                           d::Arg<std::string>{"ctx"}) != kCancelRequest);
  static_assert(d::fingerprint<d::Nothing>("cancel_request", d::Arg<d::ClientObject>{"self"},
                                           d::Arg<Bytes>{"context"}) != kCancelRequest);
  // The unchanged signature must reproduce the value, which shows that the two mismatches above
  // come from the changed argument alone.
  static_assert(d::fingerprint<d::Nothing>("cancel_request", d::Arg<d::ClientObject>{"self"},
                                           d::Arg<std::string>{"context"}) == kCancelRequest);
  // A change of the interface version has to be repeated here.
  EXPECT_EQ(d::kInterfaceVersion, 26u);
}

// Stand-ins for UserVerification with the same name and a changed list of variants.
namespace same {
// The control case: an identical list in another namespace, so the namespace must not enter the
// fingerprint.
QV_DESCRIBED_ENUM(UserVerification, Preferred, Required, Discouraged)
}
namespace added {
QV_DESCRIBED_ENUM(UserVerification, Preferred, Required, Discouraged, Forbidden)
}
namespace removed {
QV_DESCRIBED_ENUM(UserVerification, Preferred, Required)
}
namespace reordered {
// The same three names with the last two swapped, so a hash that ignored order would miss it.
QV_DESCRIBED_ENUM(UserVerification, Preferred, Discouraged, Required)
}
namespace renamed {
// Count and positions stay the same; only the last name loses its final letter.
QV_DESCRIBED_ENUM(UserVerification, Preferred, Required, Discourage)
}

template <class E>
struct Holder {
  // The type name is the same for every E, so two Holder fingerprints can differ only through the
  // enumeration inside the field.
  static constexpr std::string_view kTypeName = "Holder";
  E userVerification{};
  static constexpr auto fields() {
    return std::tuple{field("userVerification", &Holder::userVerification)};
  }
};

// Operation name, result and argument name are fixed, which leaves E as the only source of a
// difference.
template <class E>
constexpr std::uint16_t with_enum_argument() {
  return description::fingerprint<description::Nothing>("choose", description::Arg<E>{"value"});
}

TEST(Description, AChangedVariantListChangesTheFingerprint) {
  constexpr std::uint16_t real = with_enum_argument<UserVerification>();
  static_assert(with_enum_argument<same::UserVerification>() == real);
  struct Case {
    const char* change;
    std::uint16_t fingerprint;
  };
  const Case cases[] = {
      {"variant added", with_enum_argument<added::UserVerification>()},
      {"variant removed", with_enum_argument<removed::UserVerification>()},
      {"variants reordered", with_enum_argument<reordered::UserVerification>()},
      {"variant renamed", with_enum_argument<renamed::UserVerification>()},
  };
  for (const Case& c : cases) {
    // Names the change in a failure message, which would otherwise show only two numbers.
    SCOPED_TRACE(c.change);
    EXPECT_NE(c.fingerprint, real);
  }
  // A record that holds the enumeration follows it.
  EXPECT_NE(with_enum_argument<Holder<added::UserVerification>>(),
            with_enum_argument<Holder<UserVerification>>());
}

TEST(Description, EnumerationsKnowTheirVariantsByName) {
  EXPECT_EQ(kVariantCount<UserVerification>, 3u);
  EXPECT_EQ(variant_name(UserVerification::Discouraged), "Discouraged");
  EXPECT_EQ(lower_case_name(ConnectionStatus::Disconnected), "disconnected");
  EXPECT_EQ(from_lower_case_name<UserVerification>("required"), UserVerification::Required);
  // Parsing is exact: the capitalised variant name is rejected with nullopt, not folded to lower
  // case.
  EXPECT_EQ(from_lower_case_name<UserVerification>("Required"), std::nullopt);
  // With three variants the valid values are 0 to 2, so 3 is one past the end and gives an empty
  // name.
  EXPECT_EQ(variant_name(static_cast<UserVerification>(3)), "");
  EXPECT_EQ(lower_case_name(static_cast<ConnectionStatus>(3)), "");
  EXPECT_EQ(QuorvalinError::variant_name(QuorvalinError::Kind::CredentialNotFound),
            "CredentialNotFound");
  // Matches the four kinds built in the error test above; a new kind should get a row there too.
  EXPECT_EQ(kVariantCount<QuorvalinError::Kind>, 4u);
}

TEST(Description, TheCheckRunsFunctionsMethodsCallbacksThenTheConstructor) {
  std::vector<std::string> order;
  for (const description::CheckedFingerprint& f : description::kCheckOrder) {
    order.push_back(f.name());
  }
  // Comparing whole vectors fixes both order and count, so a new operation or callback method
  // needs its entry here and a higher count in the distinctness test.
  EXPECT_EQ(
      order,
      (std::vector<std::string>{
          "initialize_logging", "cancel_request", "get_connection_status",
          "prepare_passkey_assertion", "prepare_passkey_assertion_without_user_interface",
          "prepare_passkey_registration", "report_credential_signal", "send_native_status",
          "PreparePasskeyAssertionCallback.on_complete", "PreparePasskeyAssertionCallback.on_error",
          "PreparePasskeyRegistrationCallback.on_complete",
          "PreparePasskeyRegistrationCallback.on_error", "connect"}));
}

}  // namespace
}  // namespace autofill_provider

/*
 * Decides once per process whether the loaded core matches the values this front end was built
 * with, and hands out the function table only if it does. The interface version is compared first,
 * then one fingerprint per function, and the callback tables are registered only when all agree.
 * The first result is kept, so a replacement table must be in place before the first verified_core
 * call.
 */
#include "autofill_extension/provider/interface_check.hpp"

#include <cstdint>
#include <string_view>

#include "autofill_extension/provider/callback_tables.hpp"
#include "autofill_extension/provider/fatal_error.hpp"
#include "autofill_interface/description.hpp"

namespace autofill_extension {

namespace {

namespace d = autofill_provider::description;

// One row to compare. The member pointer names a slot of CoreEntryPoints without tying the row to
// a particular table, so the same constant array serves the exported table and a replaced one.
struct ExpectedFingerprint {
  std::string_view name;
  CoreEntryPoints::Fingerprint CoreEntryPoints::*query;
  std::uint16_t expected;
};

// The order in which the core is asked; the values this front end was built with.
constexpr ExpectedFingerprint kFingerprints[] = {
    {"initialize_logging", &CoreEntryPoints::fingerprint_initialize_logging, d::kInitializeLogging},
    {"cancel_request", &CoreEntryPoints::fingerprint_cancel_request, d::kCancelRequest},
    {"get_connection_status", &CoreEntryPoints::fingerprint_get_connection_status,
     d::kGetConnectionStatus},
    {"prepare_passkey_assertion", &CoreEntryPoints::fingerprint_prepare_passkey_assertion,
     d::kPreparePasskeyAssertion},
    {"prepare_passkey_assertion_without_user_interface",
     &CoreEntryPoints::fingerprint_prepare_passkey_assertion_without_user_interface,
     d::kPreparePasskeyAssertionWithoutUserInterface},
    {"prepare_passkey_registration", &CoreEntryPoints::fingerprint_prepare_passkey_registration,
     d::kPreparePasskeyRegistration},
    {"send_native_status", &CoreEntryPoints::fingerprint_send_native_status, d::kSendNativeStatus},
    {"PreparePasskeyAssertionCallback.on_complete",
     &CoreEntryPoints::fingerprint_assertion_on_complete, d::kAssertionOnComplete},
    {"PreparePasskeyAssertionCallback.on_error", &CoreEntryPoints::fingerprint_assertion_on_error,
     d::kAssertionOnError},
    {"PreparePasskeyRegistrationCallback.on_complete",
     &CoreEntryPoints::fingerprint_registration_on_complete, d::kRegistrationOnComplete},
    {"PreparePasskeyRegistrationCallback.on_error",
     &CoreEntryPoints::fingerprint_registration_on_error, d::kRegistrationOnError},
    {"connect", &CoreEntryPoints::fingerprint_connect, d::kConnect},
};

constexpr std::string_view kAdvice = "try cleaning and rebuilding your project";

}  // namespace

// Stops at the first difference, so the detail names a single function even if several differ.
InterfaceCheck check_interface(const CoreEntryPoints& core) {
  const std::uint32_t version = core.interface_version();
  if (version != d::kInterfaceVersion) {
    return {InterfaceCheck::Outcome::VersionMismatch,
            "the core library has interface version " + std::to_string(version) +
                ", this front end expects " + std::to_string(d::kInterfaceVersion)};
  }
  for (const ExpectedFingerprint& f : kFingerprints) {
    // The inner parentheses are needed because a call binds tighter than the member-pointer
    // operator.
    if ((core.*(f.query))() != f.expected) {
      return {InterfaceCheck::Outcome::FingerprintMismatch,
              "the fingerprint of '" + std::string(f.name) + "' differs between the halves"};
    }
  }
  // Registration comes last, so a core that failed a comparison is never given a pointer to these
  // tables.
  core.register_assertion_callback_table(&assertionCallbackTable());
  core.register_registration_callback_table(&registrationCallbackTable());
  return {};
}

const CoreEntryPoints& verified_core(SourceLocation where) {
  // A function-local static: the one computation is thread-safe and later reads are one load.
  static const InterfaceCheck check = check_interface(core_entry_points());
  switch (check.outcome) {
    case InterfaceCheck::Outcome::Ok:
      return core_entry_points();
    case InterfaceCheck::Outcome::VersionMismatch:
      fatal_error("Interface version mismatch: " + check.detail + "; " + std::string(kAdvice),
                  where);
    // Leaves the switch for the call below. As that call never returns, no path reaches the end of
    // the function without a value.
    case InterfaceCheck::Outcome::FingerprintMismatch:
      break;
  }
  fatal_error("Interface fingerprint mismatch: " + check.detail + "; " + std::string(kAdvice),
              where);
}

}  // namespace autofill_extension

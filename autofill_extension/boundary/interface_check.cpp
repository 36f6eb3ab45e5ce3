/*
 * Compares the core's version and fingerprints with those compiled into this side, then hands the
 * core its callback tables. The version comes first, and registration happens only once every
 * comparison has passed, so the core is not given tables it might read differently. The
 * process-wide caller keeps the one result and either returns the entry points or stops the
 * process, so a replacement table has to be in place before that first call.
 */
#include "autofill_extension/boundary/interface_check.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "autofill_extension/boundary/callback_table_server.hpp"
#include "autofill_extension/boundary/fatal_error.hpp"
#include "autofill_interface/description.hpp"

namespace autofill_extension {

namespace {

namespace d = autofill_provider::description;

// Each fingerprint query of the table, in the order of the lists (CheckedFingerprint::declared).
#define QV_FRONT_END_OPERATION_QUERY(name, ...) &CoreEntryPoints::fingerprint_##name,
#define QV_FRONT_END_CALLBACK_QUERIES(name, ...)      \
  &CoreEntryPoints::fingerprint_##name##_on_complete, \
      &CoreEntryPoints::fingerprint_##name##_on_error,
constexpr CoreEntryPoints::Fingerprint CoreEntryPoints::*kQueries[] = {QV_AUTOFILL_OPERATIONS(
    QV_FRONT_END_OPERATION_QUERY) QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_CALLBACK_QUERIES)};
#undef QV_FRONT_END_OPERATION_QUERY
#undef QV_FRONT_END_CALLBACK_QUERIES
// Ties the two lists by length only: an entry added to one alone stops the build, while a
// different order would compile and compare the wrong pairs.
static_assert(std::size(kQueries) == d::kCheckOrder.size());

// The callback tables, registered by interface name.
struct Registration {
  std::string_view interface;
  void (*CoreEntryPoints::*entry)(const CallbackTable*);
  const CallbackTable& (*table)();
};
constexpr auto kRegistrations = [] {
#define QV_FRONT_END_REGISTRATION(name, ...)        \
  Registration{d::callback_interfaces::name::kName, \
               &CoreEntryPoints::register_##name##_callback_table, name##CallbackTable},
  std::array registrations = {QV_AUTOFILL_CALLBACK_INTERFACES(QV_FRONT_END_REGISTRATION)};
#undef QV_FRONT_END_REGISTRATION
  // Sorted while compiling, so registration follows the interface names whatever order the macro
  // list has.
  std::sort(registrations.begin(), registrations.end(),
            [](const Registration& a, const Registration& b) { return a.interface < b.interface; });
  return registrations;
}();

constexpr std::string_view kAdvice = "try cleaning and rebuilding your project";

}  // namespace

InterfaceCheck check_interface(const CoreEntryPoints& core) {
  const std::uint32_t version = core.interface_version();
  if (version != d::kInterfaceVersion) {
    return {InterfaceCheck::Outcome::VersionMismatch,
            "the core library has interface version " + std::to_string(version) +
                ", this front end expects " + std::to_string(d::kInterfaceVersion)};
  }
  // The loop runs in check order, while kQueries is in list order; f.declared is the index that
  // joins them. The first difference ends the check.
  for (const d::CheckedFingerprint& f : d::kCheckOrder) {
    if ((core.*kQueries[f.declared])() != f.fingerprint) {
      return {InterfaceCheck::Outcome::FingerprintMismatch,
              "the fingerprint of '" + f.name() + "' differs between the halves"};
    }
  }
  for (const Registration& r : kRegistrations) {
    (core.*r.entry)(&r.table());
  }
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
    // Leaves the switch so that the function ends in a call that never returns, and no path
    // reaches the end without a value.
    case InterfaceCheck::Outcome::FingerprintMismatch:
      break;
  }
  fatal_error("Interface fingerprint mismatch: " + check.detail + "; " + std::string(kAdvice),
              where);
}

}  // namespace autofill_extension

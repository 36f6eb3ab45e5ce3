/*
 * Turns a page's signal message into a CredentialSignal and passes it to the matching report
 * operation of a controller. Preparation checks in a fixed order: the kind, `rpId` as a string,
 * the members of that kind, the origin, and last the rp id against the origin; the first failure
 * decides the answer. Members of the wrong shape give BadOptions with a text naming the member,
 * while the origin and rp id checks give OriginRefused. Reporting is a separate step that relies
 * on the kind and fields set during preparation.
 */
#include "apps/quorvalin_browser_host/signal_report.hpp"

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "webauthn/base64url.hpp"
#include "webauthn/rp_id.hpp"

namespace browser_host {

namespace {

using autofill_provider::CredentialSignal;
using autofill_provider::CredentialSignalKind;
using rapidjson::Value;

// The pointer leads into the JSON value itself, so it is good only while that value lives
// unchanged. `object` must be a JSON object, which FindMember requires.
const Value* member(const Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// Reads the options' members into the signal; an error text or nothing.
class OptionsReader {
 public:
  explicit OptionsReader(const Value& options) : options_(options) {}

  // The value goes out through `out` and the return carries only the error, so an empty optional
  // means success. `out` is untouched on failure. An absent member and one of another type get the
  // same text.
  std::optional<std::string> text(const char* name, std::string& out) const {
    const Value* found = member(options_, name);
    if (found == nullptr || !found->IsString()) {
      return "`options." + std::string(name) + "` must be a string";
    }
    out.assign(found->GetString(), found->GetStringLength());
    return std::nullopt;
  }

  std::optional<std::string> bytes(const char* name, autofill_provider::Bytes& out) const {
    std::string encoded;
    if (auto error = text(name, encoded)) {
      return error;
    }
    auto decoded = webauthn::decode_base64url(encoded);
    if (!decoded) {
      return "`options." + std::string(name) + "` must be base64url";
    }
    out = std::move(*decoded);
    return std::nullopt;
  }

  // Appends to `out`, so a failure leaves the elements before the bad one in it; prepare_signal
  // drops the whole signal in that case. An empty array is accepted and adds nothing.
  std::optional<std::string> byte_list(const char* name,
                                       std::vector<autofill_provider::Bytes>& out) const {
    const Value* found = member(options_, name);
    if (found == nullptr || !found->IsArray()) {
      return "`options." + std::string(name) + "` must be a list of base64url strings";
    }
    for (const Value& element : found->GetArray()) {
      // The type is tested first because GetString requires a string. Another type becomes nullopt
      // and so shares the error of a string that does not decode.
      auto decoded = element.IsString() ? webauthn::decode_base64url(std::string_view(
                                              element.GetString(), element.GetStringLength()))
                                        : std::nullopt;
      if (!decoded) {
        return "`options." + std::string(name) + "` must be a list of base64url strings";
      }
      out.push_back(std::move(*decoded));
    }
    return std::nullopt;
  }

 private:
  // Not owned: the request's options must outlive the reader.
  const Value& options_;
};

std::optional<CredentialSignalKind> kind_named(const std::string& name) {
  if (name == "unknownCredential")
    return CredentialSignalKind::UnknownCredential;
  if (name == "allAcceptedCredentials")
    return CredentialSignalKind::AllAcceptedCredentials;
  if (name == "currentUserDetails")
    return CredentialSignalKind::CurrentUserDetails;
  return std::nullopt;
}

// The members of the kind; an error text or nothing.
std::optional<std::string> read_members(const OptionsReader& options, CredentialSignal& signal) {
  switch (signal.kind) {
    case CredentialSignalKind::UnknownCredential:
      return options.bytes("credentialId", signal.credentialId);
    case CredentialSignalKind::AllAcceptedCredentials:
      if (auto error = options.bytes("userId", signal.userHandle)) {
        return error;
      }
      return options.byte_list("allAcceptedCredentialIds", signal.acceptedCredentials);
    case CredentialSignalKind::CurrentUserDetails:
      if (auto error = options.bytes("userId", signal.userHandle)) {
        return error;
      }
      if (auto error = options.text("name", signal.userName)) {
        return error;
      }
      return options.text("displayName", signal.displayName);
  }
  // Reached only by a kind outside the three enumerators, which kind_named does not produce.
  return std::string("an unknown kind");
}

}  // namespace

void report_signal(platform::ASCredentialProviderViewController& controller,
                   const CredentialSignal& signal) {
  // Only the fields read for the kind are passed on. A value outside the enumerators would report
  // nothing.
  switch (signal.kind) {
    case CredentialSignalKind::UnknownCredential:
      return controller.reportUnknownPublicKeyCredential(signal.rpId, signal.credentialId);
    case CredentialSignalKind::AllAcceptedCredentials:
      return controller.reportAllAcceptedPublicKeyCredentials(signal.rpId, signal.userHandle,
                                                              signal.acceptedCredentials);
    case CredentialSignalKind::CurrentUserDetails:
      return controller.reportPublicKeyCredentialUpdate(signal.rpId, signal.userHandle,
                                                        signal.userName, signal.displayName);
  }
}

std::variant<SignalCeremony, BrowserError> prepare_signal(const HostRequest& request) {
  // The options are dereferenced below, so the caller must hand in a signal message that has them.
  assert(request.type == RequestType::Signal && request.options != nullptr);
  const auto kind = kind_named(request.signal_kind.value_or(""));
  if (!kind) {
    return host_error(HostErrorCode::BadOptions,
                      "`kind` must be \"unknownCredential\", \"allAcceptedCredentials\" or "
                      "\"currentUserDetails\"");
  }
  CredentialSignal signal;
  signal.kind = *kind;
  const OptionsReader options(*request.options);
  // Kept apart from the signal until it is checked: signal.rpId is set only from what check_rp_id
  // returns.
  std::string rp_id;
  if (auto error = options.text("rpId", rp_id)) {
    return host_error(HostErrorCode::BadOptions, *error);
  }
  if (auto error = read_members(options, signal)) {
    return host_error(HostErrorCode::BadOptions, *error);
  }
  const auto origin = webauthn::parse_origin(request.origin);
  if (!origin) {
    return host_error(HostErrorCode::OriginRefused, origin.error());
  }
  auto checked = webauthn::check_rp_id(origin.value(), rp_id, "rpId");
  if (!checked) {
    return host_error(HostErrorCode::OriginRefused, checked.error());
  }
  signal.rpId = std::move(checked).value();
  return SignalCeremony{std::move(signal)};
}

}  // namespace browser_host

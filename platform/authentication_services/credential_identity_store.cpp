/*
 * Works out which provider the running program belongs to and turns each request into a read, or a
 * read-change-write, of that provider's file. The constructor settles once whether the store is
 * usable: directory_ and path_ are set together or both stay empty, and the operations that touch
 * the disk test directory_ first. Saving, removing and replacing differ only in the function they
 * hand to IdentityStoreFile::update and in its last argument; locking and writing happen there.
 * Failures come back as an optional Error, which finish turns into the handler's two arguments.
 */
#include "platform/authentication_services/credential_identity_store.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "platform/authentication_services/internal/identity_store_file.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

namespace store_files = authentication_services_internal;

// Only these two fields decide a match, so saving an identity that differs in anything else
// replaces the stored one.
bool same_credential(const ASPasskeyCredentialIdentity& a, const ASPasskeyCredentialIdentity& b) {
  return a.relyingPartyIdentifier() == b.relyingPartyIdentifier() &&
         a.credentialID() == b.credentialID();
}

void remove_matching(ASCredentialIdentityStore::Identities& stored,
                     const ASCredentialIdentityStore::Identities& identities) {
  std::erase_if(stored, [&identities](const ASPasskeyCredentialIdentity& held) {
    return std::any_of(identities.begin(), identities.end(),
                       [&held](const auto& named) { return same_credential(held, named); });
  });
}

// `stored` with `identities` added at the end, each replacing one of the same credential.
ASCredentialIdentityStore::Identities with_saved(
    ASCredentialIdentityStore::Identities stored,
    const ASCredentialIdentityStore::Identities& identities) {
  // Handling one identity at a time also settles duplicates inside the argument. With [A, B]
  // stored, saving [A2, C, C2], where A2 matches A and C2 matches C, gives [B, A2], then [B, A2,
  // C], then [B, A2, C2]. A replaced identity therefore moves to the end.
  for (const ASPasskeyCredentialIdentity& identity : identities) {
    remove_matching(stored, {identity});
    stored.push_back(identity);
  }
  return stored;
}

// The application a program belongs to: its bundle, or the application holding its extension.
std::string provider_application(const Bundle& bundle) {
  // For /Apps/Mail.app/Contents/PlugIns/Fill.appex, plugins is /Apps/Mail.app/Contents/PlugIns,
  // contents is /Apps/Mail.app/Contents and the result is /Apps/Mail.app. An .appex in any other
  // layout counts as its own application.
  const std::string& url = bundle.bundle_url();
  if (path_extension(url) == "appex") {
    const std::string plugins = delete_last_path_component(url);
    const std::string contents = delete_last_path_component(plugins);
    if (plugins.ends_with("/PlugIns") && contents.ends_with("/Contents")) {
      return delete_last_path_component(contents);
    }
  }
  return url;
}

Error disabled_error() {
  return makeCredentialIdentityStoreError(
      ASCredentialIdentityStoreErrorCode::StoreDisabled,
      "The credential identity store is disabled: the program belongs to no provider");
}

void finish(const std::optional<Error>& error,
            const ASCredentialIdentityStore::CompletionHandler& completion) {
  // The handler is optional. The change has already been made or refused by now, and calling an
  // empty std::function would throw.
  if (completion) {
    completion(!error.has_value(), error);
  }
}

}  // namespace

Error makeCredentialIdentityStoreError(ASCredentialIdentityStoreErrorCode code,
                                       std::string description) {
  Error error{ASCredentialIdentityStoreErrorDomain, static_cast<std::int64_t>(code), {}};
  if (!description.empty()) {
    error.userInfo.emplace(std::string(NSLocalizedDescriptionKey), std::move(description));
  }
  return error;
}

ASCredentialIdentityStore ASCredentialIdentityStore::sharedStore() {
  const Bundle application = Bundle::for_executable(append_path_component(
      provider_application(Bundle::main_bundle()), "Contents/MacOS/provider"));
  // An identifier that is missing or not a string becomes an empty provider, which the constructor
  // turns into a disabled store, so this method reports no error itself.
  const auto identifier = application.object_for_info_dictionary_key("CFBundleIdentifier");
  return ASCredentialIdentityStore(identifier ? identifier->string().value_or("") : "");
}

ASCredentialIdentityStore::ASCredentialIdentityStore(std::string provider,
                                                     std::optional<std::string> directory)
    : provider_(std::move(provider)) {
  if (!directory) {
    directory = store_files::default_identity_store_directory();
  }
  // The provider becomes part of a file name, so it is checked before any path is built from it. A
  // malformed one leaves the store disabled even when the caller named a directory.
  if (directory && store_files::is_valid_provider(provider_)) {
    directory_ = std::move(directory);
    path_ = store_files::IdentityStoreFile(*directory_, provider_).path();
  }
}

void ASCredentialIdentityStore::getState(const StateHandler& completion) const {
  if (completion) {
    completion(ASCredentialIdentityStoreState{path_.has_value(), true});
  }
}

void ASCredentialIdentityStore::saveCredentialIdentities(
    const Identities& identities, const CompletionHandler& completion) const {
  if (!directory_) {
    return finish(disabled_error(), completion);
  }
  // Capturing by reference is enough because update runs the function before it returns. It is
  // given what the file holds once the lock is taken, so changes saved earlier by other processes
  // are kept.
  const auto change = [&identities](Identities stored) {
    return with_saved(std::move(stored), identities);
  };
  // With false, a damaged file makes the save fail: its contents cannot be merged, and writing
  // only the new identities would lose the rest.
  finish(store_files::IdentityStoreFile(*directory_, provider_).update(change, false), completion);
}

void ASCredentialIdentityStore::removeCredentialIdentities(
    const Identities& identities, const CompletionHandler& completion) const {
  if (!directory_) {
    return finish(disabled_error(), completion);
  }
  // When nothing matches, the same identities are written back and the call still succeeds.
  const auto change = [&identities](Identities stored) {
    remove_matching(stored, identities);
    return stored;
  };
  finish(store_files::IdentityStoreFile(*directory_, provider_).update(change, false), completion);
}

void ASCredentialIdentityStore::replaceCredentialIdentities(
    const Identities& identities, const CompletionHandler& completion) const {
  if (!directory_) {
    return finish(disabled_error(), completion);
  }
  // Starting from an empty list discards what was stored, while with_saved still drops earlier
  // duplicates within the new list.
  const auto change = [&identities](const Identities&) { return with_saved({}, identities); };
  finish(store_files::IdentityStoreFile(*directory_, provider_).update(change, true), completion);
}

void ASCredentialIdentityStore::removeAllCredentialIdentities(
    const CompletionHandler& completion) const {
  // The file stays in place holding an empty list, and a damaged one is set aside just as for any
  // other replacement.
  replaceCredentialIdentities({}, completion);
}

void ASCredentialIdentityStore::credentialIdentities(std::optional<std::string_view> relyingParty,
                                                     const IdentitiesHandler& completion) const {
  if (!completion) {
    return;
  }
  if (!directory_) {
    return completion({}, disabled_error());
  }
  // Reading takes no lock: writers rename a complete file into place, so this sees one whole
  // version of the store.
  auto reading = store_files::IdentityStoreFile(*directory_, provider_).read();
  if (auto* error = std::get_if<Error>(&reading)) {
    return completion({}, *error);
  }
  Identities identities = std::move(std::get<Identities>(reading));
  // An empty relying party is still a filter; only nullopt returns everything. Erasing in place
  // keeps the saved order.
  if (relyingParty) {
    std::erase_if(identities, [&relyingParty](const ASPasskeyCredentialIdentity& identity) {
      return identity.relyingPartyIdentifier() != *relyingParty;
    });
  }
  completion(identities, std::nullopt);
}

}  // namespace platform

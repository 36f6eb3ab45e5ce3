#pragma once
// ASCredentialIdentityStore: the system's record of the credential identities a provider offers
// in the suggestions of a sign-in field. A provider (its containing application or the extension
// itself) saves its passkeys' identities here; the system reads them to offer them and, for the
// one the user picks, asks the provider's extension for that identity's assertion.
//
// Kept by the system, per user, outside the provider's container: one file per provider,
//   ${XDG_STATE_HOME:-$HOME/.local/state}/com.quorvalin.platform/credential-identities/<provider>.json
// The store can always be rebuilt by its provider (replaceCredentialIdentities), which is what
// the XDG state directory is for; it is the user's, so another user's home or file is never read.
// The directories are made owner-only (0700) and the file owner-only (0600). A directory or file
// owned by another user, or that group or others can write to, is refused; so is a file that is
// not a well-formed store of this provider (damaged): such a file is never read, changed or
// deleted. Replacing or removing everything sets a damaged file aside (<file>.damaged.N) rather
// than losing it. The store holds identities only: no keys, no secrets.
//
// Writers take an exclusive lock on <provider>.lock beside the file and replace the file
// atomically (a new file renamed over the old one), so concurrent writers in any processes never
// lose each other's changes and a reader never sees half a store.
//
// Completion handlers: each method calls its handler exactly once, on the calling thread before
// it returns and without any lock held (the real system calls it later, on a queue of its own;
// callers must not rely on either). Every method may be called from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/authentication_services/credential_identities.hpp"
#include "platform/export.hpp"
#include "platform/foundation/error.hpp"

namespace platform {

inline constexpr const char* ASCredentialIdentityStoreErrorDomain =
    "ASCredentialIdentityStoreErrorDomain";

enum class ASCredentialIdentityStoreErrorCode : std::int64_t {
  InternalError = 0,  // the store could not be read or written (the description says why)
  StoreDisabled = 1,  // the program belongs to no provider the system knows
  StoreBusy = 2,
};

// ASCredentialIdentityStoreState.
struct ASCredentialIdentityStoreState {
  bool isEnabled = false;
  bool supportsIncrementalUpdates = false;
};

class PLATFORM_EXPORT ASCredentialIdentityStore {
 public:
  using Identities = std::vector<ASPasskeyCredentialIdentity>;
  // (success, error): error is set exactly when success is false.
  using CompletionHandler = std::function<void(bool, const std::optional<Error>&)>;
  using StateHandler = std::function<void(const ASCredentialIdentityStoreState&)>;
  using IdentitiesHandler = std::function<void(const Identities&, const std::optional<Error>&)>;

  // ASCredentialIdentityStore.sharedStore: the store of the running program's provider, the
  // application bundle it belongs to (its main bundle, or the application that holds it when the
  // program is inside <App>/Contents/PlugIns/<X>.appex), named by that application's
  // CFBundleIdentifier. Resolved afresh on each call from the bundle and the environment.
  static ASCredentialIdentityStore sharedStore();

  // The store of `provider` (a bundle identifier: letters, digits, '.', '-', '_'; not starting
  // with '.') in `directory`, or in the per-user location above when `directory` is nothing. An
  // empty or malformed `provider` gives a disabled store. Lets the system's side (the browser
  // host) and tests open a provider's store by name.
  explicit ASCredentialIdentityStore(std::string provider,
                                     std::optional<std::string> directory = std::nullopt);

  // getCredentialIdentityStoreStateWithCompletion: enabled when the store has a provider and a
  // place under the user's home; incremental updates are always supported.
  void getState(const StateHandler& completion) const;

  // saveCredentialIdentities:completion: adds the identities, replacing a stored one with the
  // same relying party and credential ID (the last of duplicates wins).
  void saveCredentialIdentities(const Identities& identities,
                                const CompletionHandler& completion) const;
  // removeCredentialIdentities:completion: removes those with the same relying party and
  // credential ID; identities the store does not hold are ignored.
  void removeCredentialIdentities(const Identities& identities,
                                  const CompletionHandler& completion) const;
  // replaceCredentialIdentitiesWithIdentities:completion: the store holds exactly these.
  void replaceCredentialIdentities(const Identities& identities,
                                   const CompletionHandler& completion) const;
  // removeAllCredentialIdentitiesWithCompletion:.
  void removeAllCredentialIdentities(const CompletionHandler& completion) const;

  // The system's side: the provider's identities for `relyingParty` (compared exactly), in the
  // order they were saved; all of them when `relyingParty` is nothing.
  void credentialIdentities(std::optional<std::string_view> relyingParty,
                            const IdentitiesHandler& completion) const;

  const std::string& provider() const { return provider_; }
  // The store's file, or nothing when the store is disabled.
  const std::optional<std::string>& path() const { return path_; }

 private:
  std::string provider_;
  std::optional<std::string> directory_;
  std::optional<std::string> path_;
};

// An error of ASCredentialIdentityStoreErrorDomain with `code` and, when `description` is not
// empty, that text as its localized description.
PLATFORM_EXPORT Error makeCredentialIdentityStoreError(ASCredentialIdentityStoreErrorCode code,
                                                       std::string description = {});

}  // namespace platform

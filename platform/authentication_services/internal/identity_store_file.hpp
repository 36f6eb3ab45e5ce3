#pragma once
// The credential identity store on disk: where it lives, who may own it, the writers' lock and
// the atomic replace (see credential_identity_store.hpp for the contract).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/authentication_services/internal/identity_store_format.hpp"
#include "platform/foundation/error.hpp"

namespace platform::authentication_services_internal {

// ${XDG_STATE_HOME:-$HOME/.local/state}/com.quorvalin.platform/credential-identities; nothing
// when neither names an absolute directory. XDG_STATE_HOME counts only when absolute.
std::optional<std::string> default_identity_store_directory();

// Whether `provider` may name a store file: a non-empty bundle identifier of letters, digits,
// '.', '-' and '_' that does not start with '.'.
bool is_valid_provider(std::string_view provider);

// One provider's store file `<directory>/<provider>.json` and its lock `<provider>.lock`.
class IdentityStoreFile {
 public:
  IdentityStoreFile(std::string directory, std::string provider);

  const std::string& path() const { return path_; }

  // The stored identities; none when there is no store yet (nothing is created). An error of
  // the store's domain when a directory or the file is another user's or writable by others, or
  // the file is damaged.
  std::variant<Identities, Error> read() const;

  // Under the writers' lock: reads the identities, passes them to `change` and writes what it
  // returns. A damaged file is an error, unless `replaces_all` (the result does not depend on
  // what was stored): then it is set aside as <file>.damaged.N and the change starts from none.
  // Creates the directories (0700) and the file (0600) as needed. Nothing, or the error.
  std::optional<Error> update(const std::function<Identities(Identities)>& change,
                              bool replaces_all) const;

 private:
  std::string directory_;
  std::string provider_;
  std::string path_;
  std::string lock_path_;
};

}  // namespace platform::authentication_services_internal

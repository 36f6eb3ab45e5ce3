#pragma once
// One passkey as the vault keeps it: what anyone who may read the vault file sees (its identity)
// and its private key, sealed in the file and open only in memory.

#include <cstdint>
#include <string>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

// What is not secret: readable while the vault is locked, so that identities can be listed.
struct CredentialIdentity {
  std::int64_t row = 0;  // the vault's row: higher is stored later
  Bytes credential_id;
  std::string rp_id;
  std::string user_name;
  Bytes user_handle;
  std::int32_t algorithm = 0;  // COSE identifier
  // The site said it does not know this passkey (its signals): kept, listed for its user, but
  // neither offered nor signed with until the user or the site brings it back.
  bool hidden = false;
};

struct StoredCredential {
  Bytes credential_id;
  std::string rp_id;
  std::string user_name;
  Bytes user_handle;
  std::int32_t algorithm = 0;  // COSE identifier
  SecretBytes private_key;     // PKCS#8 DER, in the clear: only ever in memory
};

}  // namespace quorvalin_desktop

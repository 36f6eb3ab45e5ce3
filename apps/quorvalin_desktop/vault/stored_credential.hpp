#pragma once
// One passkey as the vault keeps it.

#include <cstdint>
#include <string>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

struct StoredCredential {
  Bytes credential_id;
  std::string rp_id;
  std::string user_name;
  Bytes user_handle;
  std::int32_t algorithm = 0;  // COSE identifier
  SecretBytes private_key;     // unencrypted PKCS#8 DER
};

}  // namespace quorvalin_desktop

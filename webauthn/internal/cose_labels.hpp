#pragma once
// COSE_Key labels and values (RFC 9052, RFC 9053) that the COSE key reader and writer share, and
// an owning OpenSSL key.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <openssl/evp.h>

namespace webauthn::internal {

inline constexpr std::int64_t kLabelKty = 1;
inline constexpr std::int64_t kLabelAlg = 3;
inline constexpr std::int64_t kLabelCrv = -1;
inline constexpr std::int64_t kLabelX = -2;
inline constexpr std::int64_t kLabelY = -3;
inline constexpr std::int64_t kKtyOkp = 1;
inline constexpr std::int64_t kKtyEc2 = 2;
inline constexpr std::int64_t kCrvP256 = 1;
inline constexpr std::int64_t kCrvEd25519 = 6;
// Each coordinate of a P-256 point, and an Ed25519 public key.
inline constexpr std::size_t kCoordinateLength = 32;

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

}  // namespace webauthn::internal

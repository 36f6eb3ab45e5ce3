#pragma once
// COSE_Key encoding of public keys (RFC 9053), as WebAuthn's attested credential data carries it.

#include <cstdint>
#include <span>

#include "apps/quorvalin_desktop/secret_bytes.hpp"

namespace quorvalin_desktop {

// COSE labels and values used here.
namespace cose {
inline constexpr int kKeyType = 1;
inline constexpr int kAlgorithm = 3;
inline constexpr int kCurve = -1;
inline constexpr int kX = -2;
inline constexpr int kY = -3;
inline constexpr int kKeyTypeOkp = 1;
inline constexpr int kKeyTypeEc2 = 2;
inline constexpr int kCurveP256 = 1;
inline constexpr int kCurveEd25519 = 6;
}  // namespace cose

// {1: 2, 3: -7, -1: 1, -2: x, -3: y}. REQUIRES: x and y are 32 bytes each.
Bytes cose_ec2_p256_key(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y);

// {1: 1, 3: -8, -1: 6, -2: x}. REQUIRES: x is 32 bytes.
Bytes cose_okp_ed25519_key(std::span<const std::uint8_t> x);

}  // namespace quorvalin_desktop

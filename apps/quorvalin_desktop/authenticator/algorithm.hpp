#pragma once
// The credential algorithms this authenticator can create, by their COSE identifiers.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "webauthn/cose_key.hpp"

namespace quorvalin_desktop {

enum class CoseAlgorithm : std::int32_t {
  Es256 = webauthn::kCoseEs256,  // ECDSA on P-256 with SHA-256
  EdDsa = webauthn::kCoseEdDsa,  // Ed25519
};

// "ES256" or "EdDSA", for log lines.
constexpr std::string_view algorithm_name(CoseAlgorithm algorithm) {
  return algorithm == CoseAlgorithm::Es256 ? "ES256" : "EdDSA";
}

// The algorithm of a stored COSE identifier, or nothing for one this authenticator never makes.
constexpr std::optional<CoseAlgorithm> algorithm_from_cose(std::int32_t identifier) {
  switch (identifier) {
    case static_cast<std::int32_t>(CoseAlgorithm::Es256):
      return CoseAlgorithm::Es256;
    case static_cast<std::int32_t>(CoseAlgorithm::EdDsa):
      return CoseAlgorithm::EdDsa;
    default:
      return std::nullopt;
  }
}

// The relying party lists the algorithms it accepts in its order of preference; the first one
// this authenticator supports wins. Nothing when none is supported.
constexpr std::optional<CoseAlgorithm> first_supported_algorithm(
    std::span<const std::int32_t> requested) {
  for (const std::int32_t identifier : requested) {
    if (const auto algorithm = algorithm_from_cose(identifier)) {
      return algorithm;
    }
  }
  return std::nullopt;
}

}  // namespace quorvalin_desktop

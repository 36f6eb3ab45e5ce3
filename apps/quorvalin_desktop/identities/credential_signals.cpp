#include "apps/quorvalin_desktop/identities/credential_signals.hpp"

#include <fmt/format.h>

namespace quorvalin_desktop {
namespace {

namespace ap = autofill_provider;

std::string short_hex(const ap::Bytes& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

// The relying party as a log line may show it: a host name's characters, '?' for any other.
std::string printable_rp_id(std::string text) {
  for (char& c : text) {
    const bool host = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    c = host ? c : '?';
  }
  return text;
}

}  // namespace

std::string signal_line(std::uint32_t client_id, const ap::CredentialSignal& signal) {
  std::string named;
  switch (signal.kind) {
    case ap::CredentialSignalKind::UnknownCredential:
      named = "credential " + short_hex(signal.credentialId);
      break;
    case ap::CredentialSignalKind::AllAcceptedCredentials:
      named = fmt::format("user {}, {} accepted credentials", short_hex(signal.userHandle),
                          signal.acceptedCredentials.size());
      break;
    case ap::CredentialSignalKind::CurrentUserDetails:
      named = "user " + short_hex(signal.userHandle);
      break;
  }
  return fmt::format("Credential signal from client {}: {} for {} ({})", client_id,
                     ap::variant_name(signal.kind), printable_rp_id(signal.rpId), named);
}

}  // namespace quorvalin_desktop

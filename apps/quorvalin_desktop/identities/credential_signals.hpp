#pragma once
// What a relying party said about its passkeys (a CredentialSignal from the extension), as the
// desktop logs it: the kind, the relying party (host-name characters only) and what it names, by
// the first four bytes of an ID.

#include <cstdint>
#include <string>

#include "autofill_interface/records.hpp"

namespace quorvalin_desktop {

// "Credential signal from client 1: UnknownCredential for example.com (credential 3f9a1c0d)".
std::string signal_line(std::uint32_t client_id, const autofill_provider::CredentialSignal& signal);

}  // namespace quorvalin_desktop

/*
 * Gives the WebAuthn word for a user verification value, with "preferred" also standing in for a
 * value outside the enum.
 */
#include "apps/quorvalin_autofill/webauthn/options.hpp"

namespace quorvalin_autofill::webauthn {

std::string_view user_verification_name(UserVerification value) {
  switch (value) {
    case UserVerification::Required:
      return "required";
    case UserVerification::Discouraged:
      return "discouraged";
    case UserVerification::Preferred:
      break;
  }
  return "preferred";
}

}  // namespace quorvalin_autofill::webauthn

/*
 * Gives each user verification value its text; a value outside the enumeration reads as
 * "preferred" too.
 */
#include "webauthn/options.hpp"

namespace webauthn {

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

}  // namespace webauthn

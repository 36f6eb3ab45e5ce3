/*
 * Turns a failed OpenSSL call into a CryptoError; with an empty error queue the message is `what`
 * alone.
 */
#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"

#include <array>

#include <openssl/err.h>

namespace quorvalin_desktop {

void throw_openssl_error(std::string_view what) {
  std::string message(what);
  const unsigned long code = ERR_get_error();
  if (code != 0) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    message += ": ";
    message += text.data();
  }
  // Entries left behind could be reported with a later, unrelated failure on this thread.
  ERR_clear_error();
  throw CryptoError(message);
}

}  // namespace quorvalin_desktop

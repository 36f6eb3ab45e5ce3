#pragma once
// The failure of an OpenSSL call: a fault of this program or of its libraries, never
// a property of the request. The request handler answers it as an Internal error.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvalin_desktop {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CryptoError with `what` and the text of OpenSSL's most recent error (the queue is
// cleared).
[[noreturn]] void throw_openssl_error(std::string_view what);

}  // namespace quorvalin_desktop

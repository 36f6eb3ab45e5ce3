#pragma once
// Which relying-party identifiers a page may claim: its own host, or a registrable suffix of it,
// as browsers decide with the public suffix list (Debian's libpsl and its publicsuffix data).

#include <string>
#include <string_view>

#include "webauthn/origin.hpp"
#include "webauthn/result.hpp"

namespace webauthn {

// The relying-party identifier `rp_id` in its canonical (lower-case) form when the page at
// `origin` may use it: it equals the origin's host, or it is a suffix of the host on a label
// boundary that is not itself a public suffix and reaches past the host's public suffix. So for
// https://login.example.com, "login.example.com" and "example.com" are valid, "com" (a public
// suffix), "ample.com", "example.org" and "other.example.com" are not. An identifier that is not
// a valid domain (an IP address included) is refused too.
//
// `member` names the option the identifier came from ("rp.id", "rpId") for the error text.
// Thread-safe: the suffix list is loaded once per process and only read.
Result<std::string> check_rp_id(const Origin& origin, std::string_view rp_id,
                                std::string_view member);

}  // namespace webauthn

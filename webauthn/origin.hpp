#pragma once
// The web origin a request comes from, as a browser derives it from the page's URL, and the rule
// of which origins may use WebAuthn at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webauthn/result.hpp"

namespace webauthn {

struct Origin {
  std::string scheme;                 // "https", or "http" for localhost only
  std::string host;                   // a domain in lower case, ASCII (IDNs in their "xn--" form)
  std::optional<std::uint16_t> port;  // absent for the scheme's default port

  // The serialisation browsers put into clientDataJSON: "https://login.example.com" or
  // "http://localhost:8080".
  std::string serialize() const;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// Reads the origin of `url` ("scheme://host[:port][/path][?query][#fragment]"). The scheme and
// host are compared without regard to case; a port equal to the scheme's default is dropped.
// Refuses, with a text that names the URL: a scheme other than https (http only for the host
// "localhost", which browsers treat as a secure context), user information, an empty or
// malformed host, a host that is an IP address (WebAuthn needs a domain), a non-ASCII host, and
// a port that is not a number from 0 to 65535 (an empty port means the default).
Result<Origin> parse_origin(std::string_view url);

// True when `host` is an IP address in the URL standard's sense: an IPv6 literal in brackets, or
// a dotted host whose last label is a number (decimal or 0x hex), such as "127.0.0.1" or "0x7f.1".
bool is_ip_address(std::string_view host);

// True when `name` is a syntactically valid domain in lower-case ASCII: dot-separated labels of
// 1 to 63 letters, digits and hyphens, no label starting or ending with a hyphen, at most 253
// characters, and not an IP address.
bool is_valid_domain(std::string_view name);

}  // namespace webauthn

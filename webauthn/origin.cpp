/*
 * Parses a URL into a lowercase scheme, a lowercase host and an optional port, and writes that
 * origin back as text. The function parse_origin cuts off the scheme, then everything from the
 * path on, then the port, and judges the host last. Its host checks go from specific to general,
 * so an IP address or a non-ASCII name gets its own message before is_valid_domain would refuse
 * it. A scheme's default port is dropped, so naming it or omitting it gives the same origin.
 */
#include "webauthn/origin.hpp"

#include <algorithm>

namespace webauthn {

namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Changes ASCII letters only and ignores the locale, so bytes of a non-ASCII host pass through
// untouched.
std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Accepts decimal or 0x-prefixed hexadecimal digits. A bare "0x" counts as a number too, because
// all_of is true for an empty range.
bool is_number_label(std::string_view label) {
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::all_of(label.begin() + 2, label.end(), [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  }
  return !label.empty() && std::all_of(label.begin(), label.end(), is_digit);
}

// Uppercase is refused, so names must be lowercased first, as parse_origin does. DNS allows a
// label 63 bytes at most.
bool is_valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-'; });
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The scheme before "://", or empty when `url` does not start with one.
std::string_view scheme_of(std::string_view url) {
  const std::size_t end = url.find("://");
  if (end == std::string_view::npos || end == 0 || !is_ascii_alpha(url[0])) {
    return {};
  }
  const std::string_view scheme = url.substr(0, end);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_ascii_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
  return valid ? scheme : std::string_view{};
}

Result<std::optional<std::uint16_t>> parse_port(std::string_view text, std::uint16_t default_port) {
  using R = Result<std::optional<std::uint16_t>>;
  // Covers both no colon at all and a colon with nothing after it.
  if (text.empty()) {
    return std::optional<std::uint16_t>{};
  }
  // Five digits at most keep the sum below 100000, so it cannot overflow. "65536" passes here and
  // fails the range check; "00443" is read as 443.
  if (text.size() > 5 || !std::all_of(text.begin(), text.end(), is_digit)) {
    return R::failure("bad port");
  }
  unsigned value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) {
    return R::failure("bad port");
  }
  if (value == default_port) {
    return std::optional<std::uint16_t>{};
  }
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

}  // namespace

std::string Origin::serialize() const {
  std::string out = scheme + "://" + host;
  if (port) {
    out += ':' + std::to_string(*port);
  }
  return out;
}

bool is_ip_address(std::string_view host) {
  // A bracket opens an IPv6 literal, whose content is not examined.
  if (!host.empty() && host.front() == '[') {
    return true;
  }
  std::string_view last = host;
  if (!last.empty() && last.back() == '.') {
    last.remove_suffix(1);  // the URL standard ignores one trailing dot here
  }
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) {
    last = last.substr(dot + 1);
  }
  // The last label alone decides: "example.0x1f" counts as an address, "5.example" does not.
  return is_number_label(last);
}

bool is_valid_domain(std::string_view name) {
  if (name.empty() || name.size() > 253 || is_ip_address(name)) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    // Without a further dot the count is still at least the remaining length, so substr takes the
    // rest. A trailing dot leaves an empty last label, which is refused although is_ip_address
    // ignores that dot.
    const std::string_view label = name.substr(start, dot - start);
    if (!is_valid_label(label)) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

Result<Origin> parse_origin(std::string_view url) {
  using R = Result<Origin>;
  const std::string_view scheme_text = scheme_of(url);
  if (scheme_text.empty()) {
    return R::failure("origin " + quoted(url) + " is not a URL");
  }
  Origin origin;
  origin.scheme = to_lower(scheme_text);
  std::string_view authority = url.substr(scheme_text.size() + 3);
  // A path, query or fragment is dropped without an error; if there is none, find_first_of gives
  // npos and the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return R::failure("origin " + quoted(url) + " has user information");
  }
  std::string_view host = authority;
  std::string_view port_text;
  const std::size_t colon = authority.rfind(':');
  // A colon with a ']' after it belongs to an IPv6 literal: "[a:b]" stays whole, while
  // "[a:b]:8443" splits at its last colon.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (host.empty()) {
    return R::failure("origin " + quoted(url) + " has no host");
  }
  origin.host = to_lower(host);
  const bool secure = origin.scheme == "https";
  if (!secure && !(origin.scheme == "http" && origin.host == "localhost")) {
    return R::failure("origin " + quoted(url) + " must use https (http only for localhost)");
  }
  if (is_ip_address(origin.host)) {
    return R::failure("origin " + quoted(url) + " has an IP address as its host, not a domain");
  }
  // Looks for bytes with the high bit set. Such a host would fail the domain check anyway, but
  // without the hint about its "xn--" form.
  if (std::any_of(host.begin(), host.end(), [](char c) { return c & 0x80; })) {
    return R::failure("origin " + quoted(url) +
                      " has a non-ASCII host; write it in its \"xn--\" form");
  }
  if (!is_valid_domain(origin.host)) {
    return R::failure("origin " + quoted(url) + " has an invalid host " + quoted(host));
  }
  // Anything that is not https is http on localhost by now, so 80 is the right default. The short
  // error text from parse_port is replaced by one that quotes the URL.
  auto port = parse_port(port_text, secure ? 443 : 80);
  if (!port) {
    return R::failure("origin " + quoted(url) + " has a port that is not a number from 0 to 65535");
  }
  origin.port = port.value();
  return origin;
}

}  // namespace webauthn

/*
 * Exercises the two steps that tie a relying party id to a web page. First `parse_origin` reduces
 * a URL to a normalised scheme, host and port or explains why it is refused; then `check_rp_id`
 * judges an id against that parsed origin and returns it in canonical form. Each test walks a
 * table of inputs with the exact expected text, so a change to an error message has to be made
 * here as well.
 */
#include "webauthn/origin.hpp"

#include <string>

#include <gtest/gtest.h>

#include "webauthn/rp_id.hpp"

namespace webauthn {
namespace {

TEST(OriginTest, SerialisesTheOriginOfAUrl) {
  const struct {
    std::string_view url;
    std::string_view origin;
  } cases[] = {
      {"https://example.com", "https://example.com"},
      {"https://Login.Example.COM/path?query#fragment", "https://login.example.com"},
      {"HTTPS://example.com:443/", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"https://example.com:", "https://example.com"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:80/", "http://localhost"},
      {"http://LOCALHOST:8080", "http://localhost:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<Origin> origin = parse_origin(c.url);
    // Ends the test on a refused URL, before `value()` is used, and prints the reason.
    ASSERT_TRUE(origin) << origin.error();
    EXPECT_EQ(origin.value().serialize(), c.origin);
  }
}

// Plain http is accepted for the exact host `localhost`, not for names below it such as
// `app.localhost`. The host `0x7f.1` counts as an address because URL parsers read hexadecimal and
// shortened forms as IPv4, here 127.0.0.1. Port 65536 is one past the 16-bit range. The messages
// quote the URL as it was given, and the invalid host cases quote the host too.
TEST(OriginTest, RefusesOriginsBrowsersDoNotOfferWebAuthnTo) {
  const struct {
    std::string_view url;
    std::string_view error;
  } cases[] = {
      {"example.com", "origin \"example.com\" is not a URL"},
      {"://example.com", "origin \"://example.com\" is not a URL"},
      {"http://example.com",
       "origin \"http://example.com\" must use https (http only for localhost)"},
      {"ftp://example.com",
       "origin \"ftp://example.com\" must use https (http only for localhost)"},
      {"http://app.localhost",
       "origin \"http://app.localhost\" must use https (http only for localhost)"},
      {"https://", "origin \"https://\" has no host"},
      {"https:///path", "origin \"https:///path\" has no host"},
      {"https://:443", "origin \"https://:443\" has no host"},
      {"https://user@example.com", "origin \"https://user@example.com\" has user information"},
      {"https://127.0.0.1",
       "origin \"https://127.0.0.1\" has an IP address as its host, not a domain"},
      {"https://0x7f.1", "origin \"https://0x7f.1\" has an IP address as its host, not a domain"},
      {"https://[::1]:8443",
       "origin \"https://[::1]:8443\" has an IP address as its host, not a domain"},
      {"https://bücher.example",
       "origin \"https://bücher.example\" has a non-ASCII host; write it in its \"xn--\" form"},
      {"https://exa_mple.com",
       "origin \"https://exa_mple.com\" has an invalid host \"exa_mple.com\""},
      {"https://-example.com",
       "origin \"https://-example.com\" has an invalid host \"-example.com\""},
      {"https://example..com",
       "origin \"https://example..com\" has an invalid host \"example..com\""},
      {"https://example.com.",
       "origin \"https://example.com.\" has an invalid host \"example.com.\""},
      {"https://example.com:65536",
       "origin \"https://example.com:65536\" has a port that is not a number from 0 to 65535"},
      {"https://example.com:8x",
       "origin \"https://example.com:8x\" has a port that is not a number from 0 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<Origin> origin = parse_origin(c.url);
    ASSERT_FALSE(origin);
    EXPECT_EQ(origin.error(), c.error);
  }
}

// An id may be the host itself or a parent domain, as long as it is longer than a public suffix.
// For `a.b.example.co.uk` the shortest accepted id is `example.co.uk`, because `co.uk` is a public
// suffix. The single label `localhost` passes as the host itself.
TEST(RpIdTest, AcceptsTheHostAndItsRegistrableSuffixes) {
  const struct {
    std::string_view url;
    std::string_view rp_id;
    std::string_view canonical;
  } cases[] = {
      {"https://login.example.com", "login.example.com", "login.example.com"},
      {"https://login.example.com", "example.com", "example.com"},
      {"https://a.b.example.co.uk", "b.example.co.uk", "b.example.co.uk"},
      {"https://a.b.example.co.uk", "example.co.uk", "example.co.uk"},
      {"https://login.example.com", "Example.COM", "example.com"},
      {"https://alice.github.io", "alice.github.io", "alice.github.io"},
      {"http://localhost:8080", "localhost", "localhost"},
  };
  for (const auto& c : cases) {
    // Several cases share a URL, so the trace needs the id as well.
    SCOPED_TRACE(std::string(c.url) + " " + std::string(c.rp_id));
    const Result<Origin> origin = parse_origin(c.url);
    ASSERT_TRUE(origin);
    // The last argument is the member name that error texts put in front. It differs between
    // creation options, `rp.id`, and request options, `rpId`.
    const Result<std::string> rp_id = check_rp_id(origin.value(), c.rp_id, "rp.id");
    ASSERT_TRUE(rp_id) << rp_id.error();
    // The result is the lower-case form, so `Example.COM` comes back as `example.com`; callers
    // should go on with this value and not with their input.
    EXPECT_EQ(rp_id.value(), c.canonical);
  }
}

// Matching goes by whole labels: `ample.com` ends the string `login.example.com` but does not
// start at a dot, so it is refused. The relation also runs one way, from host to parent, so
// `example.com` cannot claim `login.example.com`. Text that is no domain, such as an address, a
// URL or an empty string, gets its own message.
TEST(RpIdTest, RefusesPublicSuffixesSiblingsAndNonDomains) {
  const struct {
    std::string_view url;
    std::string_view rp_id;
    std::string_view error;
  } cases[] = {
      {"https://login.example.com", "com",
       "`rpId` \"com\" is a public suffix, not a registrable domain"},
      {"https://a.example.co.uk", "co.uk",
       "`rpId` \"co.uk\" is a public suffix, not a registrable domain"},
      // A private-section suffix: one github.io site may not claim the others' credentials.
      {"https://alice.github.io", "github.io",
       "`rpId` \"github.io\" is a public suffix, not a registrable domain"},
      {"https://login.example.com", "other.example.com",
       "`rpId` \"other.example.com\" is not the origin's host \"login.example.com\" or a "
       "registrable suffix of it"},
      {"https://login.example.com", "ample.com",
       "`rpId` \"ample.com\" is not the origin's host \"login.example.com\" or a registrable "
       "suffix of it"},
      {"https://example.com", "login.example.com",
       "`rpId` \"login.example.com\" is not the origin's host \"example.com\" or a registrable "
       "suffix of it"},
      {"https://example.com", "example.org",
       "`rpId` \"example.org\" is not the origin's host \"example.com\" or a registrable suffix "
       "of it"},
      {"https://login.example.com", "127.0.0.1", "`rpId` \"127.0.0.1\" is not a valid domain"},
      {"https://login.example.com", "[::1]", "`rpId` \"[::1]\" is not a valid domain"},
      {"https://login.example.com", "", "`rpId` \"\" is not a valid domain"},
      {"https://login.example.com", ".example.com",
       "`rpId` \".example.com\" is not a valid domain"},
      {"https://login.example.com", "https://example.com",
       "`rpId` \"https://example.com\" is not a valid domain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::string(c.rp_id));
    const Result<Origin> origin = parse_origin(c.url);
    // The URLs in this table are good ones; a failure here would be the origin parser's, not the
    // id check's.
    ASSERT_TRUE(origin);
    const Result<std::string> rp_id = check_rp_id(origin.value(), c.rp_id, "rpId");
    ASSERT_FALSE(rp_id);
    EXPECT_EQ(rp_id.error(), c.error);
  }
}

}  // namespace
}  // namespace webauthn

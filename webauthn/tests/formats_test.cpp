// Each binary format's writer against its reader: what one writes the other reads back into the
// same value, and the writers' bytes are the canonical ones, checked against fixtures written out
// by hand.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"
#include "webauthn/cose_key.hpp"
#include "webauthn/internal/cbor_item.hpp"

namespace webauthn {
namespace {

// Reads two digits at a time, so the text must have no spaces or prefix; a last odd digit is
// dropped. Writing the bound as `i + 1 < size` also keeps an empty text from wrapping around, as
// `size - 1` would.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The generator of P-256, a point on the curve that needs no key generation.
const Bytes kP256X = hex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
const Bytes kP256Y = hex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
// Built at run time from the constants above. Within one file such initialisation follows the
// order of definition, so each constant must stay below the ones it uses.
const Bytes kP256Spki =
    concat({hex("3059301306072a8648ce3d020106082a8648ce3d030107034200"), {0x04}, kP256X, kP256Y});
const Bytes kEd25519X(32, 0x5A);
const Bytes kEd25519Spki = concat({hex("302a300506032b6570032100"), kEd25519X});

const Bytes kEs256Cose = concat({hex("a5010203262001215820"), kP256X, hex("225820"), kP256Y});
const Bytes kEdDsaCose = concat({hex("a4010103272006215820"), kEd25519X});

// The values sit on the edges of CBOR's length steps: 23 still fits into the first byte, 24 needs
// one byte more, 256 two, 65536 four and 2^32 eight. A negative n is stored as -1 - n, so -25 is
// written with the number 24, and the smallest int64 with the same number as the largest.
TEST(CborItemTest, IntegersTakeTheirShortestEncodingAndReadBack) {
  const struct {
    std::int64_t value;
    const char* encoding;
  } cases[] = {
      {0, "00"},
      {23, "17"},
      {24, "1818"},
      {255, "18ff"},
      {256, "190100"},
      {65536, "1a00010000"},
      {std::int64_t{1} << 32, "1b0000000100000000"},
      {-1, "20"},
      {-7, "26"},
      {-25, "3818"},
      {-257, "390100"},
      {std::numeric_limits<std::int64_t>::min(), "3b7fffffffffffffff"},
      {std::numeric_limits<std::int64_t>::max(), "1b7fffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Bytes encoded = internal::serialize(internal::build_integer(c.value).get());
    EXPECT_EQ(encoded, hex(c.encoding));
    const auto loaded = internal::load_first_cbor_item(encoded);
    // `loaded` is dereferenced next, so a failed load must end the test here.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(internal::cbor_integer(loaded->item.get()), c.value);
  }
}

TEST(CoseKeyTest, WritesCanonicalKeysThatReadBackTheSame) {
  const struct {
    const char* name;
    CredentialPublicKey key;
    Bytes cose;
  } cases[] = {
      {"ES256", {kCoseEs256, kP256Spki}, kEs256Cose},
      {"EdDSA", {kCoseEdDsa, kEd25519Spki}, kEdDsaCose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Bytes> written = write_cose_key(c.key);
    ASSERT_TRUE(written) << written.error();
    // The bytes are compared as well as the round trip, because a writer and a reader that shared
    // a wrong layout would still agree with each other.
    EXPECT_EQ(*written, c.cose);
    const Result<CredentialPublicKey> read = read_cose_key(*written);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.key);
  }
}

Bytes spki_of_new_key(const char* curve) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen(curve), &EVP_PKEY_free);
  // A null pointer makes i2d_PUBKEY allocate the buffer itself, which then has to be released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  // A negative length reports a failure; clamping it to 0 gives an empty result instead of an
  // invalid range.
  Bytes out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

// Each case breaks one thing. RS256 comes with a readable key, so the algorithm alone is at fault;
// P-384 is an elliptic-curve key too, so the curve has to be checked and not just the key type;
// and the extra byte follows a complete structure, so the parser's success is not enough.
// OpenSSL's error queue belongs to the thread and peeking does not empty it, so an entry left by
// one case can also fail later ones.
TEST(CoseKeyTest, RefusesToWriteAKeyOfAnotherKindThanItsAlgorithm) {
  const struct {
    const char* name;
    CredentialPublicKey key;
    std::string error;
  } cases[] = {
      {"RS256", {-257, kP256Spki}, "COSE algorithm -257 is not supported (supported: -7, -8)"},
      {"Ed25519 for ES256",
       {kCoseEs256, kEd25519Spki},
       "the public key for ES256 is not a P-256 key"},
      {"P-384 for ES256",
       {kCoseEs256, spki_of_new_key("P-384")},
       "the public key for ES256 is not a P-256 key"},
      {"P-256 for EdDSA",
       {kCoseEdDsa, kP256Spki},
       "the public key for EdDSA is not an Ed25519 key"},
      {"not DER", {kCoseEdDsa, {0x30, 0x00}}, "the public key is not one SubjectPublicKeyInfo"},
      {"a byte after it",
       {kCoseEdDsa, concat({kEd25519Spki, {0x00}})},
       "the public key is not one SubjectPublicKeyInfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Bytes> written = write_cose_key(c.key);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error);
    // A stale entry would be reported as the cause of the next OpenSSL failure.
    EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL's error queue is left with an entry";
  }
}

// Numbers are big-endian: the counter 258 is 0x0102 and takes four bytes, 00 00 01 02, and the
// id's length 3 takes two. The differing low bytes of 258 would expose a swapped order. The public
// key has no length in front of it and follows the id directly.
TEST(AuthenticatorDataTest, WritesTheLayoutByteForByte) {
  const AttestedCredentialData attested{Bytes(16, 0xAA), {1, 2, 3}, kEdDsaCose};
  const AuthenticatorData data{Bytes(32, 0x11), 0x45, 258, attested, std::nullopt};
  EXPECT_EQ(write_authenticator_data(data), concat({Bytes(32, 0x11),
                                                    {0x45},
                                                    {0x00, 0x00, 0x01, 0x02},
                                                    Bytes(16, 0xAA),
                                                    {0x00, 0x03},
                                                    {1, 2, 3},
                                                    kEdDsaCose}));
}

TEST(AuthenticatorDataTest, WhatIsWrittenReadsBackTheSame) {
  // A CBOR map with one entry: 0xA1 opens it and 0x6B announces the 11 characters of the name.
  // When it follows a public key, the reader can find where the key ends only from the key's own
  // CBOR.
  const Bytes extensions = concat({{0xA1, 0x6B}, text_bytes("credProtect"), {0x01}});
  const AttestedCredentialData attested{Bytes(16, 0xAA), {1, 2, 3}, kEs256Cose};
  // An id of exactly the greatest length shows that the limit itself is still accepted.
  const AttestedCredentialData longest{Bytes(16, 0x00), Bytes(kMaxCredentialIdLength, 0x7F),
                                       kEdDsaCose};
  // The flags, the second value, must agree with the optional parts: 0x40 is set where there is
  // attested data and 0x80 where there are extensions, so 0xC5 has both and 0x05 neither. The
  // counter 0xFFFFFFFF fills all 32 bits and must come back unsigned.
  const struct {
    const char* name;
    AuthenticatorData data;
  } cases[] = {
      {"an assertion", {Bytes(32, 0x11), 0x05, 0xFFFFFFFF, std::nullopt, std::nullopt}},
      {"a registration", {Bytes(32, 0x22), 0x45, 0, attested, std::nullopt}},
      {"a registration with extensions", {Bytes(32, 0x33), 0xC5, 7, attested, extensions}},
      {"an assertion with extensions", {Bytes(32, 0x44), 0x85, 1, std::nullopt, extensions}},
      {"the longest credential id", {Bytes(32, 0x55), 0x5D, 0, longest, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes written = write_authenticator_data(c.data);
    const Result<AuthenticatorData> read = read_authenticator_data(written);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.data);
  }
}

// A text's header byte is 0x60 plus its length, so "fmt" has 0x63 and "authData" 0x68. The keys
// stand in order of length, 3, 7 and 8, as the canonical form demands. The empty statement is the
// single byte 0xA0.
TEST(AttestationObjectTest, WritesTheCanonicalMap) {
  const AttestationObject object{"none", kNoneAttestationStatement, {1, 2, 3}};
  EXPECT_EQ(write_attestation_object(object), concat({{0xA3, 0x63},
                                                      text_bytes("fmt"),
                                                      {0x64},
                                                      text_bytes("none"),
                                                      {0x67},
                                                      text_bytes("attStmt"),
                                                      {0xA0, 0x68},
                                                      text_bytes("authData"),
                                                      {0x43, 1, 2, 3}}));
}

TEST(AttestationObjectTest, WhatIsWrittenReadsBackTheSame) {
  // {"alg": -7, "sig": h'0102'}, as a "packed" statement would carry.
  const Bytes packed =
      concat({{0xA2, 0x63}, text_bytes("alg"), {0x26, 0x63}, text_bytes("sig"), {0x42, 1, 2}});
  // The "packed" statement is a map of its own and must come back byte for byte. Authenticator
  // data of 37 and 200 bytes is too long for a length held in the first byte, which ends at 23,
  // and empty data must read back as present but empty.
  const struct {
    const char* name;
    AttestationObject object;
  } cases[] = {
      {"none", {"none", kNoneAttestationStatement, Bytes(37, 0x01)}},
      {"packed", {"packed", packed, Bytes(200, 0x02)}},
      {"empty authenticator data", {"none", kNoneAttestationStatement, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<AttestationObject> read =
        read_attestation_object(write_attestation_object(c.object));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.object);
  }
}

}  // namespace
}  // namespace webauthn

// The authenticator's output read back as a relying party reads it: the attestation object and
// authenticator data decoded by the webauthn library's readers, the COSE key turned into an
// OpenSSL key, and the assertion signature verified with it.
#include "apps/quorvalin_desktop/authenticator/authenticator.hpp"

#include <gtest/gtest.h>

#include "apps/quorvalin_desktop/authenticator/crypto_error.hpp"
#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"
#include "webauthn/attestation_object.hpp"
#include "webauthn/authenticator_data.hpp"
#include "webauthn/client_data.hpp"

namespace quorvalin_desktop {
namespace {

namespace t = relying_party;

// A vector copy, because the reader returns the AAGUID as Bytes and EXPECT_EQ compares the two
// directly.
const Bytes kAaguidBytes(kAaguid.begin(), kAaguid.end());

// Pairs an algorithm with the COSE number that must come back out of the public key made for it.
struct AlgorithmCase {
  CoseAlgorithm algorithm;
  std::int64_t cose_identifier;
};
constexpr AlgorithmCase kAlgorithms[] = {{CoseAlgorithm::Es256, -7}, {CoseAlgorithm::EdDsa, -8}};

TEST(Authenticator, RegistrationIsANoneAttestationAroundAttestedCredentialData) {
  for (const AlgorithmCase& c : kAlgorithms) {
    SCOPED_TRACE(std::string(algorithm_name(c.algorithm)));
    const NewCredential created = make_credential("example.com", c.algorithm, true);

    const auto object = webauthn::read_attestation_object(created.attestation_object);
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->format, "none");
    EXPECT_EQ(object->statement, Bytes{0xA0}) << "an empty attStmt";
    EXPECT_EQ(object->authenticator_data, created.authenticator_data);
    // Nothing the reader passes over: written again, the value gives the same bytes.
    EXPECT_EQ(webauthn::write_attestation_object(*object), created.attestation_object);

    const auto data = webauthn::read_authenticator_data(object->authenticator_data);
    ASSERT_TRUE(data) << data.error();
    ASSERT_TRUE(data->attested);
    EXPECT_EQ(data->rp_id_hash, webauthn::sha256("example.com"));
    EXPECT_EQ(data->flags, 0x4D);  // UP, UV, BE, AT: never BS, nothing backs it up
    EXPECT_EQ(data->sign_count, 0u);
    EXPECT_FALSE(data->extensions);
    EXPECT_EQ(data->attested->aaguid, kAaguidBytes);
    EXPECT_EQ(data->attested->credential_id, created.credential_id);
    EXPECT_EQ(created.credential_id.size(), kCredentialIdSize);
    EXPECT_EQ(webauthn::write_authenticator_data(*data), created.authenticator_data);

    std::int64_t algorithm = 0;
    const t::PublicKey key = t::read_cose_key(data->attested->credential_public_key, &algorithm);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(algorithm, c.cose_identifier);
  }
}

// UV only when the caller says the user was verified; UP and BE always, BS never.
TEST(Authenticator, UserVerifiedIsSetOnlyWhenTheUserWas) {
  const Bytes client_data_hash(32, 0x5A);
  for (const bool verified : {false, true}) {
    SCOPED_TRACE(verified ? "verified" : "not verified");
    const std::uint8_t uv = verified ? 0x04 : 0x00;
    const NewCredential created = make_credential("example.com", CoseAlgorithm::Es256, verified);
    const auto registered = webauthn::read_authenticator_data(created.authenticator_data);
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(registered->flags, 0x49 | uv);  // UP, BE, AT
    const Assertion assertion =
        get_assertion(created.key, "example.com", client_data_hash, verified);
    const auto asserted = webauthn::read_authenticator_data(assertion.authenticator_data);
    ASSERT_TRUE(asserted) << asserted.error();
    EXPECT_EQ(asserted->flags, 0x09 | uv);  // UP, BE
  }
}

// The signature verifies with the key from the attestation, after the private key has been
// through its stored form, and only over authenticator data followed by the client data hash.
TEST(Authenticator, AssertionSignatureVerifiesWithTheRegisteredKey) {
  const Bytes client_data_hash(32, 0xA5);
  for (const AlgorithmCase& c : kAlgorithms) {
    SCOPED_TRACE(std::string(algorithm_name(c.algorithm)));
    const NewCredential created = make_credential("login.example.org", c.algorithm, true);
    const auto registered = webauthn::read_authenticator_data(created.authenticator_data);
    ASSERT_TRUE(registered && registered->attested);
    std::int64_t algorithm = 0;
    const t::PublicKey public_key =
        t::read_cose_key(registered->attested->credential_public_key, &algorithm);
    ASSERT_NE(public_key, nullptr);

    const KeyPair restored =
        KeyPair::from_private_key(c.algorithm, created.key.private_key().view());
    const Assertion assertion =
        get_assertion(restored, "login.example.org", client_data_hash, true);

    const auto data = webauthn::read_authenticator_data(assertion.authenticator_data);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->rp_id_hash, webauthn::sha256("login.example.org"));
    EXPECT_EQ(data->flags, 0x0D);  // UP, UV, BE
    EXPECT_FALSE(data->attested);
    EXPECT_EQ(assertion.authenticator_data.size(), 37u);
    Bytes signed_data = assertion.authenticator_data;
    signed_data.insert(signed_data.end(), client_data_hash.begin(), client_data_hash.end());
    EXPECT_TRUE(t::verify(public_key.get(), signed_data, assertion.signature));
    signed_data.back() ^= 1;
    EXPECT_FALSE(t::verify(public_key.get(), signed_data, assertion.signature));
    if (c.algorithm == CoseAlgorithm::Es256) {
      EXPECT_EQ(assertion.signature.front(), 0x30) << "ECDSA-Sig-Value is a DER SEQUENCE";
    } else {
      EXPECT_EQ(assertion.signature.size(), 64u);
    }
  }
}

// CTAP2's canonical CBOR: labels 1, 3, -1, -2, -3 in that order, each in its shortest form.
TEST(Authenticator, CoseKeysAreCanonicalCbor) {
  const Bytes ec = KeyPair::generate(CoseAlgorithm::Es256).cose_public_key();
  // 0xA5 opens a map of five pairs. Then come 1: 2 (key type EC2), 3: -7 (0x26 encodes -1 - 6),
  // -1: 1 (curve P-256) and label -2 with 0x58 0x20, the header of a 32-byte string for x.
  const Bytes ec_head = {0xA5, 0x01, 0x02, 0x03, 0x26, 0x20, 0x01, 0x21, 0x58, 0x20};
  ASSERT_GE(ec.size(), ec_head.size());
  EXPECT_EQ(Bytes(ec.begin(), ec.begin() + 10), ec_head);
  // Head, x, the three bytes before y, and y: 77 bytes. A coordinate with leading zeros must still
  // fill its 32 bytes, or this sum would not hold.
  EXPECT_EQ(ec.size(), 10u + 32 + 3 + 32);
  // y's label -3 and its string header start right after x, at 10 + 32 = 42.
  EXPECT_EQ(Bytes(ec.begin() + 42, ec.begin() + 45), (Bytes{0x22, 0x58, 0x20}));

  const Bytes ed = KeyPair::generate(CoseAlgorithm::EdDsa).cose_public_key();
  // Four pairs, as an Ed25519 key has no y: key type 1 (OKP), algorithm -8 (0x27), curve 6
  // (Ed25519) and the header of the 32-byte x.
  const Bytes ed_head = {0xA4, 0x01, 0x01, 0x03, 0x27, 0x20, 0x06, 0x21, 0x58, 0x20};
  // An ASSERT, because the next line takes ten bytes from the vector and must not run on a shorter
  // one.
  ASSERT_EQ(ed.size(), 10u + 32);
  EXPECT_EQ(Bytes(ed.begin(), ed.begin() + 10), ed_head);
}

TEST(Authenticator, FirstSupportedAlgorithmFollowsTheRelyingPartysOrder) {
  struct Case {
    std::vector<std::int32_t> requested;
    std::optional<CoseAlgorithm> chosen;
  };
  // Unsupported numbers are passed over, not refused: in {-257, -8, -7} the first is skipped and
  // -8 wins over -7 because it comes earlier. A list with no supported number, or an empty one,
  // gives nothing.
  const Case cases[] = {
      {{-257, -8, -7}, CoseAlgorithm::EdDsa},
      {{-7, -8}, CoseAlgorithm::Es256},
      {{-35, -7}, CoseAlgorithm::Es256},
      {{-257, -37}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.requested));
    EXPECT_EQ(first_supported_algorithm(c.requested), c.chosen);
  }
}

TEST(Authenticator, StoredKeysAreCheckedAgainstTheirAlgorithm) {
  // A well-formed key of the wrong kind: it can be parsed, so the refusal has to come from
  // comparing its type with the algorithm asked for.
  const SecretBytes ed25519 = KeyPair::generate(CoseAlgorithm::EdDsa).private_key();
  try {
    KeyPair::from_private_key(CoseAlgorithm::Es256, ed25519.view());
    FAIL() << "an Ed25519 key was taken for ES256";
  } catch (const CryptoError& error) {
    EXPECT_STREQ(error.what(), "a stored private key is not of its credential's algorithm");
  }
  // A DER SEQUENCE that announces three bytes but has two, so it cannot be parsed as a key at all.
  const Bytes garbage = {0x30, 0x03, 0x02, 0x01};
  EXPECT_THROW(KeyPair::from_private_key(CoseAlgorithm::EdDsa, garbage), CryptoError);
}

}  // namespace
}  // namespace quorvalin_desktop

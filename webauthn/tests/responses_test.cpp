/*
 * Checks the JSON that answers a web page: registrations, assertions and errors. A test
 * authenticator or hand-built CBOR supplies the credential, the response builder turns it into
 * JSON, and the tests parse that JSON again or compare it as text. The helpers build from the
 * inside out: a COSE key goes into authenticator data, that goes into an attestation object, and
 * that into a platform credential. Damaging one layer while the others stay intact shows which
 * check reports it.
 */
#include "webauthn/responses.hpp"

#include <variant>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "platform/authentication_services/extension_errors.hpp"
#include "webauthn/client_data.hpp"
#include "webauthn/error_response.hpp"
#include "webauthn/internal/cbor_item.hpp"
#include "webauthn/tests/test_authenticator.hpp"

namespace webauthn {
namespace {

using internal::CborItem;
using testing::TestAuthenticator;

// The authentication test uses this text too, although its type says `webauthn.create`; there it
// matters only that the bytes come through unchanged.
constexpr std::string_view kClientData =
    R"({"type":"webauthn.create","challenge":"AQID","origin":"https://example.com","crossOrigin":false})";
// In base64url these three bytes are `wP_u`. The underscore stands where plain base64 has a slash,
// so the wrong alphabet would show.
const Bytes kCredentialId = {0xC0, 0xFF, 0xEE};

// Uses EXPECT because an ASSERT cannot return from a function with a result; after a parse error
// the test goes on with the document as it is.
rapidjson::Document parse(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  EXPECT_FALSE(document.HasParseError()) << json;
  return document;
}

// Takes the length from the value instead of stopping at the first zero byte. The value must be a
// string, which RapidJSON asserts.
std::string text(const rapidjson::Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

std::string b64(std::string_view bytes) {
  return encode_base64url(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A COSE key map written entry by entry, so that a test can leave one out or get one wrong.
using CoseValue = std::variant<std::int64_t, Bytes>;
// The entries are written in the order given and without a check for repeated labels, which the
// case with two `x` entries relies on.
Bytes cose_key(std::initializer_list<std::pair<std::int64_t, CoseValue>> entries) {
  // CBOR stores a negative integer n as the unsigned number -1 - n, so -7 is written as 6 and -257
  // as 256.
  const auto integer = [](std::int64_t v) {
    return v < 0 ? cbor_build_negint64(static_cast<std::uint64_t>(-1 - v))
                 : cbor_build_uint64(static_cast<std::uint64_t>(v));
  };
  // A definite map has a fixed capacity, so it is made for exactly the number of entries added
  // below.
  CborItem map(cbor_new_definite_map(entries.size()));
  for (const auto& [label, value] : entries) {
    cbor_item_t* item =
        std::holds_alternative<Bytes>(value)
            ? cbor_build_bytestring(std::get<Bytes>(value).data(), std::get<Bytes>(value).size())
            : integer(std::get<std::int64_t>(value));
    // `cbor_move` gives up this function's reference without freeing the item, and adding it to
    // the map takes a new one. The map is then the sole owner and frees the items with itself;
    // without the move they would leak.
    EXPECT_TRUE(cbor_map_add(map.get(), {cbor_move(integer(label)), cbor_move(item)}));
  }
  return internal::serialize(map.get());
}

// Authenticator data with attested credential data around the given COSE bytes.
Bytes attested_data(const Bytes& cose, const Bytes& credential_id = kCredentialId,
                    std::uint8_t flags = 0x45) {
  // The layout is a 32-byte hash of the relying party id, one flag byte and a 4-byte counter, 37
  // bytes together, then a 16-byte AAGUID, a 2-byte id length, the id and the key. The default
  // flags 0x45 are user present (0x01), user verified (0x04) and attested data included (0x40).
  Bytes data = sha256("example.com");
  data.push_back(flags);
  data.insert(data.end(), 4, 0);
  data.insert(data.end(), 16, 0);
  // The length is big-endian and its high byte is fixed at zero, so ids passed to this helper must
  // be shorter than 256 bytes.
  data.push_back(0);
  data.push_back(static_cast<std::uint8_t>(credential_id.size()));
  data.insert(data.end(), credential_id.begin(), credential_id.end());
  data.insert(data.end(), cose.begin(), cose.end());
  return data;
}

// Takes the bytes by value and so appends to a copy; the good samples stay intact for the cases
// that follow.
Bytes with(Bytes bytes, std::initializer_list<std::uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// Runs once per supported key type, because the conversion from a COSE key to SubjectPublicKeyInfo
// differs for P-256 and Ed25519.
TEST(RegistrationResponseTest, CarriesTheAttestationAndTheKeyAsSubjectPublicKeyInfo) {
  for (const auto algorithm :
       {TestAuthenticator::Algorithm::Es256, TestAuthenticator::Algorithm::Ed25519}) {
    const TestAuthenticator authenticator(algorithm);
    SCOPED_TRACE(authenticator.cose_algorithm());
    const auto credential =
        authenticator.registration("example.com", sha256(kClientData), kCredentialId);
    const Result<std::string> json = registration_response_json(kClientData, credential);
    ASSERT_TRUE(json) << json.error();
    const rapidjson::Document response = parse(json.value());
    EXPECT_EQ(text(response["id"]), "wP_u");
    EXPECT_EQ(text(response["rawId"]), "wP_u");
    EXPECT_EQ(text(response["type"]), "public-key");
    EXPECT_EQ(text(response["authenticatorAttachment"]), "platform");
    EXPECT_TRUE(response["clientExtensionResults"].IsObject());
    // The member has to be present even without extension results, as an empty object.
    EXPECT_EQ(response["clientExtensionResults"].MemberCount(), 0u);
    const rapidjson::Value& inner = response["response"];
    EXPECT_EQ(text(inner["clientDataJSON"]), b64(kClientData));
    EXPECT_EQ(text(inner["attestationObject"]), encode_base64url(credential.attestationObject()));
    // The authenticator builds the same data again from equal inputs, flags 0x45 and counter 0, so
    // this checks that the data was taken out of the attestation object unaltered.
    EXPECT_EQ(text(inner["authenticatorData"]), encode_base64url(authenticator.authenticator_data(
                                                    "example.com", 0x45, 0, kCredentialId)));
    EXPECT_EQ(inner["publicKeyAlgorithm"].GetInt(), authenticator.cose_algorithm());
    // The key's expected form is SubjectPublicKeyInfo and not the COSE map that stands inside the
    // authenticator data.
    EXPECT_EQ(text(inner["publicKey"]), encode_base64url(authenticator.subject_public_key_info()));
    ASSERT_EQ(inner["transports"].Size(), 2u);
    EXPECT_EQ(text(inner["transports"][0]), "internal");
    EXPECT_EQ(text(inner["transports"][1]), "hybrid");
  }
}

// The key has no length field of its own, so the reader must find its end by decoding one CBOR
// item and then treat the rest as extensions.
TEST(RegistrationResponseTest, AcceptsExtensionsAfterTheKey) {
  const TestAuthenticator authenticator(TestAuthenticator::Algorithm::Es256);
  CborItem extensions(cbor_new_definite_map(1));
  ASSERT_TRUE(cbor_map_add(extensions.get(), {cbor_move(cbor_build_string("credProtect")),
                                              cbor_move(cbor_build_uint8(1))}));
  // 0xC5 is 0x45 plus 0x80, the flag for extension data. Without it the bytes appended below would
  // count as surplus.
  Bytes data = attested_data(authenticator.cose_key(), kCredentialId, 0xC5);
  const Bytes encoded = internal::serialize(extensions.get());
  data.insert(data.end(), encoded.begin(), encoded.end());
  const platform::ASPasskeyRegistrationCredential credential(
      "example.com", {}, kCredentialId, testing::attestation_object(data, "packed"));
  EXPECT_TRUE(registration_response_json(kClientData, credential));
}

// Each case spoils one thing, going from the outer CBOR map through the authenticator data to the
// COSE key, and expects the message of the layer that was spoiled.
TEST(RegistrationResponseTest, RefusesAttestationsABrowserCouldNotRead) {
  const TestAuthenticator es256(TestAuthenticator::Algorithm::Es256);
  const Bytes good_key = es256.cose_key();
  const Bytes good_data = attested_data(good_key);
  const Bytes good_attestation = testing::attestation_object(good_data);
  // Has the right length for a coordinate, so it passes the size check. Used as both x and y it
  // gives a point off the P-256 curve, which the later key check has to notice.
  const Bytes coordinate(32, 0x01);

  // Takes over the items in the list: each is moved into the map, so a caller must not use or free
  // it afterwards. Repeated keys are written as given, as the case with two `fmt` entries needs.
  const auto attestation_map = [](std::initializer_list<std::pair<const char*, cbor_item_t*>>
                                      entries) {
    CborItem map(cbor_new_definite_map(entries.size()));
    for (const auto& [key, value] : entries) {
      EXPECT_TRUE(cbor_map_add(map.get(), {cbor_move(cbor_build_string(key)), cbor_move(value)}));
    }
    return internal::serialize(map.get());
  };
  // Returns a new item that the caller owns; here it goes straight into a map, which then frees
  // it.
  const auto bytes_item = [](const Bytes& b) { return cbor_build_bytestring(b.data(), b.size()); };
  // Extensions {0: [[[...[{}]...]]]}: a map, but nested deeper than any authenticator writes.
  Bytes nested_extensions = with(attested_data(good_key, kCredentialId, 0xC5), {0xA1, 0x00});
  // 0xA1 opens a map of one pair and 0x00 is its key. Each 0x81 is an array of one item, and 0xA0
  // is the empty map in the innermost one, which makes 20 arrays in a row. The bytes are
  // well-formed CBOR, so the refusal is due to depth alone.
  nested_extensions.insert(nested_extensions.end(), 20, 0x81);
  nested_extensions.push_back(0xA0);

  // In the case of the cut credential id, 37 bytes of header and 18 of AAGUID and length are kept
  // but only 2 of the 3 id bytes. A lone 0xFF is CBOR's break code, which starts no item, and 0x80
  // is an empty array. In the mismatch case `AQ` is the one-byte id 0x01.
  const struct {
    const char* name;
    Bytes attestation;
    std::string error;
  } cases[] = {
      {"not CBOR", {0xFF}, "the attestation object is not a CBOR map"},
      {"an array", {0x80}, "the attestation object is not a CBOR map"},
      {"cut short", Bytes(good_attestation.begin(), good_attestation.end() - 1),
       "the attestation object is not a CBOR map"},
      {"trailing byte", with(good_attestation, {0x00}),
       "the attestation object has 1 bytes after its map"},
      {"no authData",
       attestation_map({{"fmt", cbor_build_string("none")}, {"attStmt", cbor_new_definite_map(0)}}),
       "the attestation object has no `authData`"},
      {"two fmt",
       attestation_map({{"fmt", cbor_build_string("none")},
                        {"fmt", cbor_build_string("none")},
                        {"attStmt", cbor_new_definite_map(0)},
                        {"authData", bytes_item(good_data)}}),
       "the attestation object's `fmt` occurs more than once"},
      {"fmt a number",
       attestation_map({{"fmt", cbor_build_uint8(1)},
                        {"attStmt", cbor_new_definite_map(0)},
                        {"authData", bytes_item(good_data)}}),
       "the attestation object's `fmt` is not a text"},
      {"attStmt an array",
       attestation_map({{"fmt", cbor_build_string("none")},
                        {"attStmt", cbor_new_definite_array(0)},
                        {"authData", bytes_item(good_data)}}),
       "the attestation object's `attStmt` is not a map"},
      {"authData a text",
       attestation_map({{"fmt", cbor_build_string("none")},
                        {"attStmt", cbor_new_definite_map(0)},
                        {"authData", cbor_build_string("data")}}),
       "the attestation object's `authData` is not a byte string"},
      {"short authData", testing::attestation_object(Bytes(20, 0)),
       "authenticator data is 20 bytes, shorter than 37"},
      {"no AT flag",
       testing::attestation_object(es256.authenticator_data("example.com", 0x05, 0, {})),
       "the authenticator data holds no attested credential data"},
      {"another credential id", testing::attestation_object(attested_data(good_key, {0x01})),
       "the credential id wP_u differs from the attested one AQ"},
      {"authData trailing byte", testing::attestation_object(with(good_data, {0x00})),
       "authenticator data has 1 bytes too many"},
      {"credential id cut short",
       testing::attestation_object(Bytes(good_data.begin(), good_data.begin() + 37 + 18 + 2)),
       "attested credential data is cut short"},
      {"key cut short", testing::attestation_object(Bytes(good_data.begin(), good_data.end() - 1)),
       "the credential public key is not one well-formed CBOR item"},
      {"nested extensions", testing::attestation_object(nested_extensions),
       "the extensions are not one CBOR map"},
      {"an RSA key",
       testing::attestation_object(
           attested_data(cose_key({{1, 3}, {3, -257}, {-1, Bytes{1}}, {-2, Bytes{1}}}))),
       "unsupported COSE key: kty 3 with alg -257 (supported: EC2 with -7, OKP with -8)"},
      {"OKP with ES256",
       testing::attestation_object(
           attested_data(cose_key({{1, 1}, {3, -7}, {-1, 6}, {-2, coordinate}}))),
       "unsupported COSE key: kty 1 with alg -7 (supported: EC2 with -7, OKP with -8)"},
      {"no alg", testing::attestation_object(attested_data(cose_key({{1, 2}, {-1, 1}}))),
       "the COSE key has no `alg`"},
      {"P-384",
       testing::attestation_object(
           attested_data(cose_key({{1, 2}, {3, -7}, {-1, 2}, {-2, coordinate}, {-3, coordinate}}))),
       "the EC2 key's curve 2 is not P-256 (1)"},
      {"no y",
       testing::attestation_object(
           attested_data(cose_key({{1, 2}, {3, -7}, {-1, 1}, {-2, coordinate}}))),
       "the COSE key has no `y`"},
      {"two x",
       testing::attestation_object(attested_data(cose_key(
           {{1, 2}, {3, -7}, {-1, 1}, {-2, coordinate}, {-2, coordinate}, {-3, coordinate}}))),
       "the COSE key has more than one `x`"},
      {"short x",
       testing::attestation_object(attested_data(
           cose_key({{1, 2}, {3, -7}, {-1, 1}, {-2, Bytes(31, 1)}, {-3, coordinate}}))),
       "the COSE key's `x` is not a 32-byte string"},
      {"a point off the curve",
       testing::attestation_object(
           attested_data(cose_key({{1, 2}, {3, -7}, {-1, 1}, {-2, coordinate}, {-3, coordinate}}))),
       "the COSE key is not a valid P-256 public key"},
      {"Ed448",
       testing::attestation_object(
           attested_data(cose_key({{1, 1}, {3, -8}, {-1, 7}, {-2, coordinate}}))),
       "the OKP key's curve 7 is not Ed25519 (6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform credential carries its id next to the attestation object. It is the same for
    // the whole table, so the case that attests another id makes the two disagree.
    const platform::ASPasskeyRegistrationCredential credential("example.com", {}, kCredentialId,
                                                               c.attestation);
    const Result<std::string> json = registration_response_json(kClientData, credential);
    // A case that is wrongly accepted ends the test here, before `error()` is read.
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error(), c.error);
  }
}

// libcbor reserves a container's storage from its declared size before reading its items.
TEST(RegistrationResponseTest, RefusesContainersDeclaredLargerThanTheirBytes) {
  // Each key is a bare CBOR head with a length and nothing after it. 0xBA announces a map with a
  // 4-byte count, 0x9B an array and 0x5B a byte string, both with 8-byte lengths. A decoder that
  // believed the 2^60 would ask for far more memory than exists.
  const struct {
    const char* name;
    Bytes key;
  } cases[] = {
      {"2^32 map entries", {0xBA, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"2^40 array items", {0x9B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"a 2^60-byte string", {0x5B, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::ASPasskeyRegistrationCredential credential(
        "example.com", {}, kCredentialId, testing::attestation_object(attested_data(c.key)));
    const Result<std::string> json = registration_response_json(kClientData, credential);
    ASSERT_FALSE(json);
    // The answer is the same as for a key that was cut short: a declared size that the remaining
    // bytes cannot fill is malformed input, not a memory failure.
    EXPECT_EQ(json.error(), "the credential public key is not one well-formed CBOR item");
  }
}

// Building an assertion response has no error result, unlike registration, so the JSON goes to the
// parser directly.
TEST(AuthenticationResponseTest, CarriesTheAssertion) {
  const TestAuthenticator authenticator(TestAuthenticator::Algorithm::Ed25519);
  const auto credential =
      authenticator.assertion("example.com", sha256(kClientData), kCredentialId, {7, 7}, 3);
  const rapidjson::Document response = parse(authentication_response_json(kClientData, credential));
  EXPECT_EQ(text(response["id"]), "wP_u");
  EXPECT_EQ(text(response["rawId"]), "wP_u");
  EXPECT_EQ(text(response["type"]), "public-key");
  EXPECT_EQ(text(response["authenticatorAttachment"]), "platform");
  EXPECT_EQ(response["clientExtensionResults"].MemberCount(), 0u);
  const rapidjson::Value& inner = response["response"];
  EXPECT_EQ(text(inner["clientDataJSON"]), b64(kClientData));
  // These members are compared with what the credential itself reports, so the test shows that
  // they are passed on unchanged; it does not verify the signature.
  EXPECT_EQ(text(inner["authenticatorData"]), encode_base64url(credential.authenticatorData()));
  EXPECT_EQ(text(inner["signature"]), encode_base64url(credential.signature()));
  // The user handle {7, 7} is 16 bits, which base64url writes in three characters without padding.
  EXPECT_EQ(text(inner["userHandle"]), "Bwc");

  // With an empty user handle the member has to be left out altogether, not written as an empty
  // string.
  const platform::ASPasskeyAssertionCredential without_handle({}, "example.com", {1}, {}, {2}, {3});
  const rapidjson::Document anonymous =
      parse(authentication_response_json(kClientData, without_handle));
  EXPECT_FALSE(anonymous["response"].HasMember("userHandle"));
}

// The exception name depends on domain and code together. An excluded credential gives
// InvalidStateError from either domain, 102 in the platform's and 2 in the extension's own, while
// the other errors here, including one from an unrelated domain, give NotAllowedError.
TEST(ErrorResponseTest, NamesTheDomExceptionABrowserRaises) {
  // The empty user info means there is no description to use, so the generated sentence with
  // domain and code is expected.
  platform::Error quorvalin_excluded{std::string(kQuorvalinErrorDomain), 2, {}};
  platform::Error quorvalin_not_found{std::string(kQuorvalinErrorDomain), 3, {}};
  // A description supplied in the user info replaces the generated sentence, and its quotes have
  // to be escaped in the JSON.
  platform::Error described{
      "com.example", 7, {{std::string(platform::NSLocalizedDescriptionKey), "it \"broke\""}}};
  // The raw strings use the delimiter `j` because the generated descriptions end in a parenthesis
  // followed by a quote, which would close a plain raw string early.
  const struct {
    platform::Error error;
    std::string json;
  } cases[] = {
      {platform::makeExtensionError(platform::ASExtensionErrorCode::MatchedExcludedCredential),
       R"j({"error":{"domain":"ASExtensionErrorDomain","code":102,"description":"The operation )j"
       R"j(couldn’t be completed. (ASExtensionErrorDomain error 102.)","name":"InvalidStateError"}})j"},
      {quorvalin_excluded,
       R"j({"error":{"domain":"autofill_extension.QuorvalinError","code":2,"description":"The )j"
       R"j(operation couldn’t be completed. (autofill_extension.QuorvalinError error 2.)",)j"
       R"j("name":"InvalidStateError"}})j"},
      {quorvalin_not_found,
       R"j({"error":{"domain":"autofill_extension.QuorvalinError","code":3,"description":"The )j"
       R"j(operation couldn’t be completed. (autofill_extension.QuorvalinError error 3.)",)j"
       R"j("name":"NotAllowedError"}})j"},
      {platform::makeExtensionError(platform::ASExtensionErrorCode::UserCanceled),
       R"j({"error":{"domain":"ASExtensionErrorDomain","code":1,"description":"The operation )j"
       R"j(couldn’t be completed. (ASExtensionErrorDomain error 1.)","name":"NotAllowedError"}})j"},
      {described, R"j({"error":{"domain":"com.example","code":7,"description":"it \"broke\"",)j"
                  R"j("name":"NotAllowedError"}})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.description());
    // Compares the text as a whole, so the order of the members and the absence of spaces between
    // them are fixed too.
    EXPECT_EQ(error_response_json(c.error), c.json);
  }
}

}  // namespace
}  // namespace webauthn

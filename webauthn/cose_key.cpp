/*
 * Converts a COSE_Key to SubjectPublicKeyInfo DER. The input is loaded as one CBOR map, `kty` and
 * `alg` together choose the reader, and that reader checks the curve, fetches the coordinates and
 * lets OpenSSL build the key, which to_spki encodes. Each step returns a Result, so the first
 * problem found is the one reported. The map pointer handed from function to function is borrowed
 * from the item loaded in read_cose_key, which must outlive those calls.
 */
#include "webauthn/cose_key.hpp"

#include <memory>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include "webauthn/internal/cbor_item.hpp"
#include "webauthn/internal/cose_labels.hpp"

namespace webauthn {

namespace {

using internal::EvpKey;
using internal::kCoordinateLength;
using internal::kCrvEd25519;
using internal::kCrvP256;
using internal::kKtyEc2;
using internal::kKtyOkp;
using internal::kLabelAlg;
using internal::kLabelCrv;
using internal::kLabelKty;
using internal::kLabelX;
using internal::kLabelY;

using R = Result<CredentialPublicKey>;

struct Parameter {
  const cbor_item_t* value = nullptr;
  std::string problem;  // set when the parameter is missing or duplicated
};

// Callers must test `problem` before using `value`: for a duplicated label `value` is still set,
// to one of the entries, while for a missing label it is null.
Parameter parameter(const cbor_item_t* map, std::int64_t label, const char* name) {
  bool duplicate = false;
  Parameter found{internal::find_int_key(map, label, &duplicate), {}};
  if (duplicate) {
    found.problem = std::string("the COSE key has more than one `") + name + "`";
  } else if (found.value == nullptr) {
    found.problem = std::string("the COSE key has no `") + name + "`";
  }
  return found;
}

Result<std::int64_t> integer_parameter(const cbor_item_t* map, std::int64_t label,
                                       const char* name) {
  const Parameter found = parameter(map, label, name);
  if (!found.problem.empty()) {
    return Result<std::int64_t>::failure(found.problem);
  }
  const auto value = internal::cbor_integer(found.value);
  if (!value) {
    return Result<std::int64_t>::failure(std::string("the COSE key's `") + name +
                                         "` is not an integer");
  }
  return *value;
}

Result<Bytes> coordinate(const cbor_item_t* map, std::int64_t label, const char* name) {
  const Parameter found = parameter(map, label, name);
  if (!found.problem.empty()) {
    return Result<Bytes>::failure(found.problem);
  }
  // cbor_bytes also gives nothing for a byte string of indefinite length, so a chunked coordinate
  // is refused even if its chunks add up to 32 bytes.
  auto bytes = internal::cbor_bytes(found.value);
  if (!bytes || bytes->size() != kCoordinateLength) {
    return Result<Bytes>::failure(std::string("the COSE key's `") + name +
                                  "` is not a 32-byte string");
  }
  return std::move(*bytes);
}

// Both readers end here and leave the null check to this function: a key that OpenSSL refused to
// build arrives empty and is reported under the name `what`.
R to_spki(const EvpKey& key, std::int32_t algorithm, const char* what) {
  if (!key) {
    return R::failure(std::string("the COSE key is not a valid ") + what + " public key");
  }
  // With a null pointer going in, i2d_PUBKEY allocates the buffer itself, so it is copied into
  // `out` and then released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) {
    return R::failure(std::string("the ") + what + " public key cannot be encoded");
  }
  CredentialPublicKey out{algorithm, Bytes(der, der + length)};
  OPENSSL_free(der);
  return out;
}

R read_ec2(const cbor_item_t* map) {
  const auto crv = integer_parameter(map, kLabelCrv, "crv");
  if (!crv) {
    return R::failure(crv.error());
  }
  if (crv.value() != kCrvP256) {
    return R::failure("the EC2 key's curve " + std::to_string(crv.value()) + " is not P-256 (1)");
  }
  const auto x = coordinate(map, kLabelX, "x");
  // A failed x is carried over into y, so the single check below reports either one, and y is not
  // looked up after x has failed.
  const auto y = x ? coordinate(map, kLabelY, "y") : Result<Bytes>::failure(x.error());
  if (!y) {
    return R::failure(y.error());
  }
  // The point is 65 bytes: the form byte, then 32 of x and 32 of y, in that order.
  Bytes point{0x04};  // uncompressed form
  point.insert(point.end(), x.value().begin(), x.value().end());
  point.insert(point.end(), y.value().begin(), y.value().end());
  // Building the key decodes the point, which fails for one off the curve.
  char group[] = "prime256v1";
  // The parameters hold pointers to `group` and `point`, not copies, so both must stay alive and
  // unchanged until EVP_PKEY_fromdata has run.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
  // Stays null if the context, its initialisation or the import fails; to_spki turns all three
  // into the same failure.
  EVP_PKEY* raw = nullptr;
  if (context && EVP_PKEY_fromdata_init(context.get()) == 1) {
    EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params));
  }
  return to_spki(EvpKey(raw), kCoseEs256, "P-256");
}

R read_okp(const cbor_item_t* map) {
  const auto crv = integer_parameter(map, kLabelCrv, "crv");
  if (!crv) {
    return R::failure(crv.error());
  }
  if (crv.value() != kCrvEd25519) {
    return R::failure("the OKP key's curve " + std::to_string(crv.value()) + " is not Ed25519 (6)");
  }
  const auto x = coordinate(map, kLabelX, "x");
  if (!x) {
    return R::failure(x.error());
  }
  // An Ed25519 public key is x alone, so its raw bytes go in without a form byte or a second
  // coordinate.
  EvpKey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x.value().data(), x.value().size()));
  return to_spki(key, kCoseEdDsa, "Ed25519");
}

}  // namespace

Result<CredentialPublicKey> read_cose_key(std::span<const std::uint8_t> cose) {
  const auto loaded = internal::load_first_cbor_item(cose);
  // The loader stops after the first item, so comparing lengths is what refuses trailing bytes.
  // The map test must come before any lookup, which reads the item as a map.
  if (!loaded || loaded->length != cose.size() || !cbor_isa_map(loaded->item.get())) {
    return R::failure("the credential public key is not one CBOR map");
  }
  const cbor_item_t* map = loaded->item.get();
  const auto kty = integer_parameter(map, kLabelKty, "kty");
  if (!kty) {
    return R::failure(kty.error());
  }
  const auto alg = integer_parameter(map, kLabelAlg, "alg");
  if (!alg) {
    return R::failure(alg.error());
  }
  // The type and the algorithm must fit as a pair: kty 2 with alg -8 matches neither branch and
  // ends in the failure below, which names both numbers.
  if (kty.value() == kKtyEc2 && alg.value() == kCoseEs256) {
    return read_ec2(map);
  }
  if (kty.value() == kKtyOkp && alg.value() == kCoseEdDsa) {
    return read_okp(map);
  }
  return R::failure("unsupported COSE key: kty " + std::to_string(kty.value()) + " with alg " +
                    std::to_string(alg.value()) + " (supported: EC2 with -7, OKP with -8)");
}

}  // namespace webauthn

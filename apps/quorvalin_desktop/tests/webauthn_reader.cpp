#include "apps/quorvalin_desktop/tests/webauthn_reader.hpp"

#include <map>

#include <cbor.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

namespace quorvalin_desktop::relying_party {
namespace {

struct Decref {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, Decref>;

// The whole of `bytes` as one CBOR item.
Item load(std::span<const std::uint8_t> bytes) {
  cbor_load_result result{};
  Item item(cbor_load(bytes.data(), bytes.size(), &result));
  EXPECT_NE(item, nullptr) << "CBOR error " << result.error.code;
  EXPECT_EQ(result.read, bytes.size()) << "bytes after the CBOR item";
  return item && result.read == bytes.size() ? std::move(item) : nullptr;
}

Bytes byte_string(cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) {
    ADD_FAILURE() << "expected a definite byte string";
    return {};
  }
  const unsigned char* data = cbor_bytestring_handle(item);
  return Bytes(data, data + cbor_bytestring_length(item));
}

std::optional<std::int64_t> integer(cbor_item_t* item) {
  if (item == nullptr) {
    return std::nullopt;
  }
  if (cbor_isa_uint(item)) {
    return static_cast<std::int64_t>(cbor_get_int(item));
  }
  if (cbor_isa_negint(item)) {
    return -1 - static_cast<std::int64_t>(cbor_get_int(item));
  }
  return std::nullopt;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t byte : bytes) {
    value = (value << 8) | byte;
  }
  return value;
}

// The length of the first CBOR item in `bytes`.
std::size_t item_length(std::span<const std::uint8_t> bytes) {
  cbor_load_result result{};
  Item item(cbor_load(bytes.data(), bytes.size(), &result));
  return item ? result.read : 0;
}

PublicKey ec_key(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y) {
  Bytes point{0x04};
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  const bool made = EVP_PKEY_fromdata_init(context) == 1 &&
                    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  EXPECT_TRUE(made) << "not a P-256 point";
  return PublicKey(made ? key : nullptr);
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

std::optional<AuthenticatorData> read_authenticator_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 37) {
    ADD_FAILURE() << "authenticator data of " << bytes.size() << " bytes";
    return std::nullopt;
  }
  AuthenticatorData data;
  std::copy_n(bytes.begin(), 32, data.rp_id_hash.begin());
  data.flags = bytes[32];
  data.counter = big_endian(bytes.subspan(33, 4));
  std::span<const std::uint8_t> rest = bytes.subspan(37);
  if ((data.flags & 0x40) == 0) {
    EXPECT_TRUE(rest.empty()) << "bytes after authenticator data without attested data";
    return data;
  }
  if (rest.size() < 18) {
    ADD_FAILURE() << "attested credential data too short";
    return std::nullopt;
  }
  AttestedCredential attested;
  std::copy_n(rest.begin(), 16, attested.aaguid.begin());
  const std::size_t id_length = big_endian(rest.subspan(16, 2));
  rest = rest.subspan(18);
  if (rest.size() < id_length) {
    ADD_FAILURE() << "credential ID longer than the data";
    return std::nullopt;
  }
  attested.credential_id.assign(rest.begin(), rest.begin() + static_cast<long>(id_length));
  rest = rest.subspan(id_length);
  const std::size_t key_length = item_length(rest);
  EXPECT_EQ(key_length, rest.size()) << "the COSE key must be the last item";
  attested.cose_key.assign(rest.begin(), rest.end());
  data.attested = std::move(attested);
  return data;
}

std::optional<AttestationObject> read_attestation_object(std::span<const std::uint8_t> bytes) {
  const Item object = load(bytes);
  if (!object || !cbor_isa_map(object.get()) || cbor_map_size(object.get()) != 3) {
    ADD_FAILURE() << "expected a map of three entries";
    return std::nullopt;
  }
  AttestationObject out;
  const cbor_pair* pairs = cbor_map_handle(object.get());
  for (std::size_t i = 0; i < 3; ++i) {
    if (!cbor_isa_string(pairs[i].key)) {
      ADD_FAILURE() << "a key that is not text";
      return std::nullopt;
    }
    const std::string key(reinterpret_cast<const char*>(cbor_string_handle(pairs[i].key)),
                          cbor_string_length(pairs[i].key));
    if (key == "fmt" && cbor_isa_string(pairs[i].value)) {
      out.format.assign(reinterpret_cast<const char*>(cbor_string_handle(pairs[i].value)),
                        cbor_string_length(pairs[i].value));
    } else if (key == "attStmt" && cbor_isa_map(pairs[i].value)) {
      out.statement_entries = cbor_map_size(pairs[i].value);
    } else if (key == "authData") {
      out.authenticator_data = byte_string(pairs[i].value);
    } else {
      ADD_FAILURE() << "unexpected entry " << key;
      return std::nullopt;
    }
  }
  return out;
}

PublicKey read_cose_key(std::span<const std::uint8_t> bytes, std::int64_t* algorithm) {
  const Item key = load(bytes);
  if (!key || !cbor_isa_map(key.get())) {
    ADD_FAILURE() << "a COSE key is a map";
    return nullptr;
  }
  std::map<std::int64_t, cbor_item_t*> entries;
  const cbor_pair* pairs = cbor_map_handle(key.get());
  for (std::size_t i = 0; i < cbor_map_size(key.get()); ++i) {
    const auto label = integer(pairs[i].key);
    if (!label || !entries.emplace(*label, pairs[i].value).second) {
      ADD_FAILURE() << "COSE labels are distinct integers";
      return nullptr;
    }
  }
  const auto kty = integer(entries[1]);
  const auto alg = integer(entries[3]);
  const auto crv = integer(entries[-1]);
  *algorithm = alg.value_or(0);
  if (kty == 2 && alg == -7 && crv == 1 && entries.size() == 5) {
    const Bytes x = byte_string(entries[-2]);
    const Bytes y = byte_string(entries[-3]);
    EXPECT_EQ(x.size(), 32u);
    EXPECT_EQ(y.size(), 32u);
    return ec_key(x, y);
  }
  if (kty == 1 && alg == -8 && crv == 6 && entries.size() == 4) {
    const Bytes x = byte_string(entries[-2]);
    PublicKey out(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x.data(), x.size()));
    EXPECT_NE(out, nullptr) << "not an Ed25519 key";
    return out;
  }
  ADD_FAILURE() << "not an ES256 or EdDSA COSE key";
  return nullptr;
}

bool verify(EVP_PKEY* key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const EVP_MD* digest = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC ? EVP_sha256() : nullptr;
  const bool ok = EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key) == 1 &&
                  EVP_DigestVerify(context, signature.data(), signature.size(), message.data(),
                                   message.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

}  // namespace quorvalin_desktop::relying_party

/*
 * Seals and opens values in two layers: the vault key under a key derived from the password, and
 * other secrets under the vault key. make_vault_key draws a key and hands it to wrap_vault_key,
 * which derives the wrapping key from a new salt and calls seal. unwrap_vault_key repeats the
 * derivation from the stored salt and limits, so both directions must build the associated data
 * byte for byte alike. Failed authentication gives nullopt, while a salt of the wrong size or a
 * failed derivation throws.
 */
#include "apps/quorvalin_desktop/vault/vault_crypto.hpp"

#include <new>
#include <stdexcept>

#include <sodium.h>

namespace quorvalin_desktop {
namespace {

constexpr std::string_view kWrapContext = "quorvalin vault key v1";
constexpr std::string_view kCredentialContext = "quorvalin credential key v1";
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);

void append(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Writes eight bytes, lowest first, whatever the host's byte order: 258 becomes 02 01 and six
// zeros. Changing the width or order would stop existing wraps from opening.
void append_number(Bytes& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The wrap is bound to the limits and salt it was made with.
Bytes wrap_associated_data(const PasswordHashLimits& limits, std::span<const std::uint8_t> salt) {
  Bytes out;
  append(out, kWrapContext);
  append_number(out, limits.opslimit);
  append_number(out, limits.memlimit);
  out.insert(out.end(), salt.begin(), salt.end());
  return out;
}

GuardedBytes derive(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                    const PasswordHashLimits& limits) {
  // crypto_pwhash takes the salt as a bare pointer and reads SALTBYTES from it, so a shorter
  // stored salt would be read past its end.
  if (salt.size() != crypto_pwhash_SALTBYTES) {
    throw std::runtime_error("the vault's salt has the wrong size");
  }
  GuardedBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(password.data()),
                    password.size(), salt.data(), limits.opslimit,
                    static_cast<std::size_t>(limits.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::bad_alloc();  // libsodium's only failure here: the memory it needs
  }
  return key;
}

}  // namespace

PasswordHashLimits moderate_limits() {
  return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

PasswordHashLimits smallest_limits() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

Bytes random_salt(std::size_t size) {
  initialize_sodium();
  Bytes out(size);
  randombytes_buf(out.data(), out.size());
  return out;
}

Bytes seal(const GuardedBytes& key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> associated_data) {
  Bytes out = random_salt(kNonce);
  // The nonce stays in front as the vector grows; a 32-byte key gives 24 + 32 + 16 = 72 bytes.
  // Pointers into the buffer are taken only after this, since growing may move it.
  out.resize(kNonce + plaintext.size() + kTag);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + kNonce, &written, plaintext.data(), plaintext.size(), associated_data.data(),
      associated_data.size(), nullptr, out.data(), key.view().data());
  out.resize(kNonce + written);
  return out;
}

std::optional<SecretBytes> open_sealed(const GuardedBytes& key,
                                       std::span<const std::uint8_t> sealed,
                                       std::span<const std::uint8_t> associated_data) {
  // Keeps the unsigned subtraction below from wrapping: 39 bytes is refused, and 40 is a sealed
  // empty plaintext.
  if (sealed.size() < kNonce + kTag) {
    return std::nullopt;
  }
  SecretBytes plaintext(sealed.size() - kNonce - kTag);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.data(), &written, nullptr, sealed.data() + kNonce, sealed.size() - kNonce,
          associated_data.data(), associated_data.size(), sealed.data(), key.view().data()) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

Bytes credential_associated_data(std::span<const std::uint8_t> credential_id,
                                 std::string_view rp_id) {
  Bytes out;
  append(out, kCredentialContext);
  // The length marks where the ID ends. Without it, ID "ab" with site "c" and ID "a" with site
  // "bc" would give the same bytes.
  append_number(out, credential_id.size());
  out.insert(out.end(), credential_id.begin(), credential_id.end());
  append(out, rp_id);
  return out;
}

KeyWrap wrap_vault_key(const GuardedBytes& key, std::span<const std::uint8_t> password,
                       PasswordHashLimits limits) {
  KeyWrap wrap{limits, random_salt(crypto_pwhash_SALTBYTES), {}};
  const GuardedBytes wrapping = derive(password, wrap.salt, limits);
  wrap.wrapped_key = seal(wrapping, key.view(), wrap_associated_data(limits, wrap.salt));
  return wrap;
}

NewVaultKey make_vault_key(std::span<const std::uint8_t> password, PasswordHashLimits limits) {
  GuardedBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
  KeyWrap wrap = wrap_vault_key(key, password, limits);
  // The key is moved out only now, because wrapping it above still had to read it.
  return {std::move(wrap), std::move(key)};
}

std::optional<GuardedBytes> unwrap_vault_key(const KeyWrap& wrap,
                                             std::span<const std::uint8_t> password) {
  const GuardedBytes wrapping = derive(password, wrap.salt, wrap.limits);
  const Bytes associated = wrap_associated_data(wrap.limits, wrap.salt);
  const std::span<const std::uint8_t> sealed = wrap.wrapped_key;
  // Decryption writes the sealed size less 40 bytes into the 32-byte key below, so anything but 72
  // bytes is turned away first.
  if (sealed.size() != kNonce + crypto_aead_xchacha20poly1305_ietf_KEYBYTES + kTag) {
    return std::nullopt;
  }
  // Decrypts straight into guarded memory; going through open_sealed would put the key in a
  // SecretBytes first.
  GuardedBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          key.data(), &written, nullptr, sealed.data() + kNonce, sealed.size() - kNonce,
          associated.data(), associated.size(), sealed.data(), wrapping.view().data()) != 0) {
    return std::nullopt;
  }
  return key;
}

}  // namespace quorvalin_desktop

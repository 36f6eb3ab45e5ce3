/*
 * Turns a list of credentials into one encrypted byte string and back. Writing builds a readable
 * header with the key-derivation limits, the salt and the wrapped file key, then appends the
 * sealed payload. Reading walks the same layout with Reader, unwraps the file key with the
 * password, opens the rest and parses it. Nothing in the file names its fields, so the writing and
 * reading calls must keep the same order and widths.
 */
#include "apps/quorvalin_desktop/vault/backup.hpp"

#include <cstring>

namespace quorvalin_desktop {
namespace {

constexpr std::string_view kMagic = "QVBACKUP";
constexpr std::uint32_t kVersion = 1;

// Lowest byte first: 300 in 4 bytes becomes 2C 01 00 00. Bits above the given width are dropped.
void put_number(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void put_field(Bytes& out, std::span<const std::uint8_t> field) {
  put_number(out, field.size(), 4);
  out.insert(out.end(), field.begin(), field.end());
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads what put_number and put_field wrote; every read fails once one has.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Gives 0 once a read has failed, so a zero means something only while good() holds. take has
  // already moved at_ past the bytes, hence the indexing back from it.
  std::uint64_t number(int bytes) {
    std::uint64_t value = 0;
    if (!take(static_cast<std::size_t>(bytes))) {
      return 0;
    }
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{bytes_[at_ - bytes + i]} << (8 * i);
    }
    return value;
  }
  std::span<const std::uint8_t> field() {
    // When the length itself cannot be read, size is 0, and take(0) still fails because good_ is
    // already false.
    const std::uint64_t size = number(4);
    if (!take(size)) {
      return {};
    }
    return bytes_.subspan(at_ - size, size);
  }
  std::size_t offset() const { return at_; }
  bool good() const { return good_; }
  bool done() const { return good_ && at_ == bytes_.size(); }

 private:
  bool take(std::uint64_t size) {
    // Compares with what is left instead of adding to at_, so a huge size cannot overflow. at_
    // never passes the end, so the subtraction cannot wrap.
    if (!good_ || size > bytes_.size() - at_) {
      good_ = false;
      return false;
    }
    at_ += size;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool good_ = true;
};

SecretBytes payload_of(const std::vector<StoredCredential>& credentials) {
  Bytes out;
  put_number(out, credentials.size(), 4);
  for (const StoredCredential& c : credentials) {
    put_field(out, c.credential_id);
    put_field(out, text_bytes(c.rp_id));
    put_field(out, text_bytes(c.user_name));
    put_field(out, c.user_handle);
    // The cast keeps the bits of a negative number: -7 is written as F9 FF FF FF, and
    // credentials_of casts it back to -7.
    put_number(out, static_cast<std::uint32_t>(c.algorithm), 4);
    put_field(out, c.private_key.view());
  }
  SecretBytes secret(out);
  ::explicit_bzero(out.data(), out.size());
  return secret;
}

std::optional<std::vector<StoredCredential>> credentials_of(std::span<const std::uint8_t> payload) {
  Reader reader(payload);
  const std::uint64_t count = reader.number(4);
  std::vector<StoredCredential> out;
  // The count comes from the payload, so the loop also ends at the first failed read. A half-read
  // credential may be pushed then, but the check of done() discards the whole list, as it does
  // when bytes are left over.
  for (std::uint64_t i = 0; i < count && reader.good(); ++i) {
    StoredCredential c;
    const auto id = reader.field();
    c.credential_id.assign(id.begin(), id.end());
    const auto rp = reader.field();
    c.rp_id.assign(rp.begin(), rp.end());
    const auto user = reader.field();
    c.user_name.assign(user.begin(), user.end());
    const auto handle = reader.field();
    c.user_handle.assign(handle.begin(), handle.end());
    c.algorithm = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.number(4)));
    c.private_key = SecretBytes(reader.field());
    out.push_back(std::move(c));
  }
  if (!reader.done()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

Bytes write_backup(const std::vector<StoredCredential>& credentials,
                   std::span<const std::uint8_t> password, PasswordHashLimits limits) {
  const NewVaultKey file_key = make_vault_key(password, limits);
  Bytes out(kMagic.begin(), kMagic.end());
  put_number(out, kVersion, 4);
  put_number(out, file_key.wrap.limits.opslimit, 8);
  put_number(out, file_key.wrap.limits.memlimit, 8);
  put_field(out, file_key.wrap.salt);
  put_field(out, file_key.wrap.wrapped_key);
  // Copied before the sealed part is appended: the associated data must equal, byte for byte, what
  // read_backup cuts off as the header.
  const Bytes header = out;
  const Bytes sealed = seal(file_key.key, payload_of(credentials).view(), header);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

std::variant<std::vector<StoredCredential>, std::string> read_backup(
    std::span<const std::uint8_t> file, std::span<const std::uint8_t> password) {
  const std::string not_one = "it is not a passkey backup of quorvalin-desktop";
  if (file.size() < kMagic.size() || std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) {
    return not_one;
  }
  Reader reader(file.subspan(kMagic.size()));
  if (reader.number(4) != kVersion) {
    return "its format version is not one this program reads";
  }
  KeyWrap wrap;
  wrap.limits.opslimit = reader.number(8);
  wrap.limits.memlimit = reader.number(8);
  const auto salt = reader.field();
  wrap.salt.assign(salt.begin(), salt.end());
  const auto wrapped = reader.field();
  wrap.wrapped_key.assign(wrapped.begin(), wrapped.end());
  // Checked before the password is used, because unwrapping derives a key with the memory limit
  // the file names.
  if (!reader.good() || wrap.limits.memlimit > moderate_limits().memlimit * 16) {
    return not_one;
  }
  // offset() counts from after the magic: 28 bytes of numbers and length prefixes plus the salt
  // and the wrapped key. Everything behind the header is the sealed payload, which has no length
  // of its own.
  const std::size_t header_size = kMagic.size() + reader.offset();
  const std::optional<GuardedBytes> key = unwrap_vault_key(wrap, password);
  const std::optional<SecretBytes> payload =
      key ? open_sealed(*key, file.subspan(header_size), file.first(header_size)) : std::nullopt;
  if (!payload) {
    return "the password is wrong, or the file was changed";
  }
  std::optional<std::vector<StoredCredential>> credentials = credentials_of(payload->view());
  if (!credentials) {
    return not_one;
  }
  return std::move(*credentials);
}

}  // namespace quorvalin_desktop

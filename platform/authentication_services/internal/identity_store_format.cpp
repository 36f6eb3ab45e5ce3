/*
 * Converts one provider's identities to JSON text and back, keeping no state between calls.
 * Encoding streams members straight into a buffer. Decoding parses the whole text first, then
 * checks version, provider and list in that order, and decodes the entries one by one. The first
 * problem ends decoding and comes back as text in place of the identities, so a caller gets either
 * a complete list or a reason.
 */
#include "platform/authentication_services/internal/identity_store_format.hpp"

#include <optional>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace platform::authentication_services_internal {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Must stay lower case: from_hex() takes no 'A' to 'F', so upper-case digits here would write
// stores that cannot be read back.
constexpr char kHexDigits[] = "0123456789abcdef";

// The high nibble comes first, so {0x01, 0xff} becomes "01ff"; from_hex() relies on that order.
std::string hex(const Bytes& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0f]);
  }
  return text;
}

// Strict inverse of hex(). Empty text is valid and gives empty Bytes; nullopt means an odd length
// or a character that is not a lower-case hex digit.
std::optional<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    // Checked before combining: for "0g" the low digit is -1, and 0 * 16 - 1 would be cast to 0xff
    // instead of being refused.
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // At most 15 * 16 + 15 = 255, so the cast loses nothing.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

void write_string(Writer& writer, const char* key, std::string_view value) {
  writer.Key(key);
  // The length is passed because a string_view need not end in a NUL and may contain one.
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

std::optional<std::string> member_string(const rapidjson::Value& object, const char* key) {
  const auto member = object.FindMember(key);
  if (member == object.MemberEnd() || !member->value.IsString()) {
    return std::nullopt;
  }
  return std::string(member->value.GetString(), member->value.GetStringLength());
}

// One identity, or why entry `index` is not one.
std::variant<ASPasskeyCredentialIdentity, std::string> decode_identity(
    const rapidjson::Value& entry, std::size_t index) {
  const std::string where = "identity " + std::to_string(index);
  // Has to come before the lookups, since FindMember() may only be called on an object.
  if (!entry.IsObject()) {
    return where + " is not an object";
  }
  auto rp = member_string(entry, "relyingParty");
  auto user = member_string(entry, "userName");
  const auto credential = member_string(entry, "credentialID");
  const auto handle = member_string(entry, "userHandle");
  if (!rp || !user || !credential || !handle) {
    return where + " lacks relyingParty, userName, credentialID or userHandle";
  }
  auto credential_bytes = from_hex(*credential);
  auto handle_bytes = from_hex(*handle);
  if (!credential_bytes || !handle_bytes) {
    return where + " has a byte string that is not hex";
  }
  std::optional<std::string> record;
  // An absent recordIdentifier is fine and leaves `record` empty, but one that is present must be
  // a string; even null is refused.
  if (entry.HasMember("recordIdentifier")) {
    record = member_string(entry, "recordIdentifier");
    if (!record) {
      return where + " has a recordIdentifier that is not a string";
    }
  }
  return ASPasskeyCredentialIdentity(std::move(*rp), std::move(*user), std::move(*credential_bytes),
                                     std::move(*handle_bytes), std::move(record));
}

}  // namespace

std::string encode_identity_store(std::string_view provider, const Identities& identities) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("version");
  writer.Int(kIdentityStoreVersion);
  write_string(writer, "provider", provider);
  writer.Key("identities");
  writer.StartArray();
  for (const ASPasskeyCredentialIdentity& identity : identities) {
    writer.StartObject();
    write_string(writer, "relyingParty", identity.relyingPartyIdentifier());
    write_string(writer, "userName", identity.userName());
    write_string(writer, "credentialID", hex(identity.credentialID()));
    write_string(writer, "userHandle", hex(identity.userHandle()));
    if (identity.recordIdentifier()) {
      write_string(writer, "recordIdentifier", *identity.recordIdentifier());
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::variant<Identities, std::string> decode_identity_store(std::string_view provider,
                                                            std::string_view bytes) {
  rapidjson::Document document;
  // RapidJSON does not check the encoding of strings unless this flag is set. With it, a raw 0xff
  // byte inside a string is a parse error.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
  if (document.HasParseError()) {
    return std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
           " at byte " + std::to_string(document.GetErrorOffset());
  }
  if (!document.IsObject()) {
    return std::string("not a JSON object");
  }
  const rapidjson::Value& root = document;  // const: one iterator type for clang's C++20 rules
  const auto version = root.FindMember("version");
  // The order of the tests matters: the value may be touched only if the member exists, and
  // GetInt() called only if it is an int. "1" and 1.0 are refused too.
  if (version == root.MemberEnd() || !version->value.IsInt() ||
      version->value.GetInt() != kIdentityStoreVersion) {
    return std::string("not version ") + std::to_string(kIdentityStoreVersion);
  }
  const auto owner = member_string(root, "provider");
  // An empty optional differs from every string, so a missing or non-string provider is refused
  // here as well.
  if (owner != provider) {
    return "not the store of " + std::string(provider);
  }
  const auto list = root.FindMember("identities");
  if (list == root.MemberEnd() || !list->value.IsArray()) {
    return std::string("no identities list");
  }
  Identities identities;
  identities.reserve(list->value.Size());
  for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
    auto identity = decode_identity(list->value[i], i);
    // One bad entry rejects the whole store. Skipping it would hand a partial list to an update,
    // which would then write the store back without that entry.
    if (auto* problem = std::get_if<std::string>(&identity)) {
      return std::move(*problem);
    }
    identities.push_back(std::move(std::get<ASPasskeyCredentialIdentity>(identity)));
  }
  return identities;
}

}  // namespace platform::authentication_services_internal

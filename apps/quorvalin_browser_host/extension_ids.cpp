/*
 * Derives the two extension ids from the bundled manifest, so that the caller check and the
 * installed host manifests work from the same source. The file is read whole and parsed, both
 * members are looked up, and the Chromium id is computed from the key while the Firefox id is
 * copied as it stands. A failure at any step yields no ids at all, never just one of them.
 */
#include "apps/quorvalin_browser_host/extension_ids.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <rapidjson/document.h>

namespace browser_host {

namespace {

// Sizes the buffer for unpadded text and then cuts off what the padding added. For "TWE=" the
// buffer is 3 bytes, EVP_DecodeBlock returns 3, and the one "=" brings the size down to 2.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int length =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts the padding's bytes as decoded zeros.
  std::size_t size = static_cast<std::size_t>(length);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
    --size;
  }
  out.resize(size);
  return out;
}

// Gives null for a value that is not an object as well as for a missing member, because FindMember
// requires an object. The result points into the document and lives only as long as it does.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) {
    return nullptr;
  }
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

}  // namespace

std::string browser_extension_manifest(const std::string& bundle_url) {
  return bundle_url + "/Contents/Resources/browser-extension/manifest.json";
}

std::optional<std::string> chromium_id_from_key(std::string_view base64_key) {
  const auto key = decode_base64(base64_key);
  if (!key) {
    return std::nullopt;
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(key->data(), key->size(), digest);
  std::string id;
  // The first 16 of the digest's 32 bytes give the 32 letters, high half first: 0x3f becomes "dp".
  for (std::size_t i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0f));
  }
  return id;
}

std::optional<ExtensionIds> read_extension_ids(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the browser extension's manifest " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document manifest;
  manifest.Parse(text.str().c_str(), text.str().size());
  if (manifest.HasParseError() || !manifest.IsObject()) {
    error = "the browser extension's manifest " + path + " is not a JSON object";
    return std::nullopt;
  }
  const rapidjson::Value* key = member(manifest, "key");
  const rapidjson::Value* settings = member(manifest, "browser_specific_settings");
  const rapidjson::Value* gecko = settings ? member(*settings, "gecko") : nullptr;
  const rapidjson::Value* gecko_id = gecko ? member(*gecko, "id") : nullptr;
  if (!key || !key->IsString() || !gecko_id || !gecko_id->IsString()) {
    error = "the browser extension's manifest " + path +
            " lacks `key` or `browser_specific_settings.gecko.id`";
    return std::nullopt;
  }
  auto chromium = chromium_id_from_key({key->GetString(), key->GetStringLength()});
  if (!chromium) {
    error = "the `key` of the browser extension's manifest " + path + " is not base64";
    return std::nullopt;
  }
  // Both ids are owned strings by now, so they outlive the parsed document.
  return ExtensionIds{std::move(*chromium), {gecko_id->GetString(), gecko_id->GetStringLength()}};
}

}  // namespace browser_host

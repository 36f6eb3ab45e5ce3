#pragma once
// The ids of the browser extension the bundle carries, read from its manifest
// (<extension bundle>/Contents/Resources/browser-extension/manifest.json): the Chromium id that
// the manifest's public `key` fixes, and the Firefox add-on id of
// `browser_specific_settings.gecko.id`.

#include <optional>
#include <string>
#include <string_view>

namespace browser_host {

struct ExtensionIds {
  std::string chromium;  // 32 letters a-p
  std::string firefox;   // e.g. "autofill-extension@quorvalin.com"
};

// Where the manifest sits in the extension bundle at `bundle_url`.
std::string browser_extension_manifest(const std::string& bundle_url);

// The Chromium extension id of a manifest `key` (the base64 of a DER public key): the first 32
// hexadecimal digits of the key's SHA-256, with 0-f written as a-p. Nothing when the key is not
// base64.
std::optional<std::string> chromium_id_from_key(std::string_view base64_key);

// Reads both ids from the manifest file at `path`. On failure, nothing and `error` says why.
std::optional<ExtensionIds> read_extension_ids(const std::string& path, std::string& error);

}  // namespace browser_host

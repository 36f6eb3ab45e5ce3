#pragma once
// Which browser extension started the host. Chromium passes the caller's origin
// ("chrome-extension://ID/") as the first argument; Firefox passes the host manifest's path and
// the add-on's id. The host serves only the ids of the bundle's own browser extension.

#include <optional>
#include <string>
#include <vector>

#include "apps/quorvalin_browser_host/extension_ids.hpp"

namespace browser_host {

enum class Caller { Chromium, Firefox };

// The caller named by `arguments` (argv without argv[0]) when it is one of `allowed`; otherwise
// nothing, and `error` says who asked, for standard error.
std::optional<Caller> check_caller(const std::vector<std::string>& arguments,
                                   const ExtensionIds& allowed, std::string& error);

// "chrome-extension://ID/", as Chromium's `allowed_origins` and its first argument write it.
std::string chromium_origin(const std::string& id);

}  // namespace browser_host

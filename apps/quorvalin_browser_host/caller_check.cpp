/*
 * Decides from the command-line arguments which browser's extension started the host, by exact
 * comparison with the two allowed ids.
 */
#include "apps/quorvalin_browser_host/caller_check.hpp"

namespace browser_host {

namespace {

constexpr std::string_view kChromiumScheme = "chrome-extension://";

}  // namespace

std::string chromium_origin(const std::string& id) {
  return std::string(kChromiumScheme) + id + "/";
}

std::optional<Caller> check_caller(const std::vector<std::string>& arguments,
                                   const ExtensionIds& allowed, std::string& error) {
  if (arguments.empty()) {
    error = "no caller: a browser starts this host with its extension's origin or id";
    return std::nullopt;
  }
  const std::string& first = arguments[0];
  // The scheme alone selects this branch, so such an argument is never tried as a Firefox call.
  // The whole origin must match, closing slash included.
  if (first.rfind(kChromiumScheme, 0) == 0) {
    if (first == chromium_origin(allowed.chromium)) {
      return Caller::Chromium;
    }
    error = "the caller " + first + " is not an allowed extension";
    return std::nullopt;
  }
  // Only the second argument decides here; the first, a path, is not examined.
  if (arguments.size() >= 2) {
    if (arguments[1] == allowed.firefox) {
      return Caller::Firefox;
    }
    error = "the caller " + arguments[1] + " is not an allowed extension";
    return std::nullopt;
  }
  error = "the caller " + first + " is not an allowed extension";
  return std::nullopt;
}

}  // namespace browser_host

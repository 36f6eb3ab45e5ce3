#pragma once
// The host's manifests for the current user, so that browsers find it: one file
// "com.quorvalin.autofill.json" per browser, naming this host by absolute path and the bundle's
// browser extension as the only caller.
//   chromium  ~/.config/chromium/NativeMessagingHosts/
//   chrome    ~/.config/google-chrome/NativeMessagingHosts/
//   firefox   ~/.mozilla/native-messaging-hosts/
// Files are written atomically (a temporary file renamed into place), mode 0644; directories the
// host creates are owner-only. Both directions are idempotent and refuse to touch a manifest that
// names another program unless forced. A manifest is written only into a directory that is no
// symbolic link, that this user owns and that neither group nor others may write to, through a
// temporary file created new (never through a link planted at its name).
// A per-user manifest shadows the system-wide one of the same host (a package's): install says
// so for each browser where one exists.

#include <ostream>
#include <string>
#include <vector>

#include "apps/quorvalin_browser_host/extension_ids.hpp"

namespace browser_host {

inline constexpr std::string_view kNativeHostName = "com.quorvalin.autofill";

enum class Browser { Chromium, Chrome, Firefox };

struct InstallPlan {
  std::vector<Browser> browsers;
  std::string home;       // the user's home directory
  std::string host_path;  // this host's absolute path
  ExtensionIds ids;
  bool force = false;             // overwrite or remove a manifest that names another program
  std::string system_root = "/";  // where the system-wide manifests are looked for
};

// The manifest's path for `browser` under `home`.
std::string manifest_path(Browser browser, const std::string& home);
// Where a browser finds this host's manifest for every user of the machine, under `root` ("/"
// on a live system; a package's staging tree when it is built):
//   chromium  /etc/chromium/native-messaging-hosts/
//   chrome    /etc/opt/chrome/native-messaging-hosts/
//   firefox   /usr/lib/mozilla/native-messaging-hosts/
std::string system_manifest_path(Browser browser, const std::string& root);
// The manifest's content: name, description, path, type "stdio", and allowed_origins
// (Chromium, Chrome) or allowed_extensions (Firefox); pretty-printed JSON with a final newline.
std::string manifest_text(Browser browser, const std::string& host_path, const ExtensionIds& ids);

// What install and uninstall return for a plan they cannot carry out at all: a home that is
// empty or not absolute, or a host path that is not UTF-8 (a manifest is JSON). One line on `err`
// says which, and nothing is touched.
inline constexpr int kUnusablePlan = 2;

// Writes each browser's manifest; one line per file on `out` ("wrote PATH", "unchanged PATH")
// and, where a system-wide manifest exists, one that says the user's shadows it ("shadows ..."),
// a line on `err` for each refusal or failure, naming the path. Returns 0 when every file is in
// place, kUnusablePlan for an unusable plan, else 1.
int install(const InstallPlan& plan, std::ostream& out, std::ostream& err);
// Removes each browser's manifest ("removed PATH", "absent PATH"); refuses one that names
// another program. Returns 0 when none is left, kUnusablePlan for an unusable plan, else 1.
int uninstall(const InstallPlan& plan, std::ostream& out, std::ostream& err);

}  // namespace browser_host

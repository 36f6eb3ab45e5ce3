// Writes the native-messaging host manifests a package installs for every user of the machine,
// with the host's own code (the ids from the browser extension's manifest, the same text
// --install writes), so that the package and the host can never disagree.
//   qv-host-manifests EXTENSION_MANIFEST HOST_PATH ROOT
// writes one manifest per browser at its system-wide path under ROOT and prints each path.
// Exit 0 when all are written, 1 otherwise (a line on standard error says why), 2 for bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/quorvalin_browser_host/install.hpp"

namespace {

namespace fs = std::filesystem;
using browser_host::Browser;

bool write_manifest(const std::string& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) {
    std::fprintf(stderr, "qv-host-manifests: cannot create the folder of %s: %s\n", path.c_str(),
                 error.message().c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "qv-host-manifests: cannot write %s\n", path.c_str());
    return false;
  }
  fs::permissions(path, fs::perms(0644), error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || argv[2][0] != '/') {
    std::fprintf(stderr, "usage: qv-host-manifests EXTENSION_MANIFEST /ABSOLUTE/HOST/PATH ROOT\n");
    return 2;
  }
  std::string error;
  const auto ids = browser_host::read_extension_ids(argv[1], error);
  if (!ids) {
    std::fprintf(stderr, "qv-host-manifests: %s\n", error.c_str());
    return 1;
  }
  for (const Browser browser : {Browser::Chromium, Browser::Chrome, Browser::Firefox}) {
    const std::string path = browser_host::system_manifest_path(browser, argv[3]);
    if (!write_manifest(path, browser_host::manifest_text(browser, argv[2], *ids))) {
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

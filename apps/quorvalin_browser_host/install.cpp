/*
 * Registers the host with each browser in the plan by writing a native-messaging manifest under
 * the home directory, or removes those manifests again. Both operations work out the path, read
 * what is there and ask may_touch before they change an existing file, so another program's
 * manifest survives unless force is set. New content goes through a temporary file and a rename.
 * Each browser is handled on its own: a failure is reported and turns the status to 1, but the
 * remaining browsers still get their turn.
 */
#include "apps/quorvalin_browser_host/install.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/quorvalin_browser_host/caller_check.hpp"
#include "apps/quorvalin_browser_host/framing.hpp"

namespace browser_host {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kManifestMode = 0644;
constexpr mode_t kDirectoryMode = 0700;
constexpr const char* kDescription =
    "Quorvalin AutoFill: passkeys from the Quorvalin desktop application";

// The file's content; nothing when there is no file. A file that cannot be read reads as empty,
// so that it counts as another program's.
std::optional<std::string> read_file(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present. It then fails to
  // open, reads as empty, and is protected like a foreign file.
  if (!fs::exists(fs::symlink_status(path, error))) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::string();
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program an existing manifest names (its `path`), or nothing when it names none.
std::optional<std::string> named_program(const std::string& text) {
  rapidjson::Document manifest;
  manifest.Parse(text.c_str(), text.size());
  // The order matters: HasMember and the lookup by name require an object, so the type is tested
  // first.
  if (manifest.HasParseError() || !manifest.IsObject() || !manifest.HasMember("path") ||
      !manifest["path"].IsString()) {
    return std::nullopt;
  }
  return std::string(manifest["path"].GetString(), manifest["path"].GetStringLength());
}

// Creates the missing directories of `directory`, owner-only. An error text or nothing.
std::optional<std::string> make_directories(const fs::path& directory) {
  std::error_code error;
  if (fs::is_directory(directory, error)) {
    return std::nullopt;
  }
  // Works upward to the nearest existing directory and creates on the way back: with only /a
  // present, /a/b/c makes /a/b first and then /a/b/c.
  if (auto parent = make_directories(directory.parent_path())) {
    return parent;
  }
  // EEXIST is accepted because another process may create the directory between the check above
  // and this call.
  if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return "cannot create " + directory.native() + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// Writes `text` to a temporary file beside `path` and renames it into place.
std::optional<std::string> write_atomically(const std::string& path, const std::string& text) {
  if (auto error = make_directories(fs::path(path).parent_path())) {
    return error;
  }
  // Being in the same directory keeps the rename within one file system, which it needs to be
  // atomic. The process id keeps two installers running at once from sharing a temporary file.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kManifestMode);
  if (fd < 0) {
    return "cannot create " + temporary + ": " + std::strerror(errno);
  }
  // The mode given to open is narrowed by the umask, for example 0644 to 0640 under 027, so fchmod
  // sets it again. fsync comes before the rename so that the new name does not appear ahead of its
  // data.
  const bool written = write_all(fd, text) && ::fchmod(fd, kManifestMode) == 0 && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno.
  const int saved = errno;
  ::close(fd);
  // The rename replaces a symbolic link at the path itself and leaves the link's target alone.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // If writing succeeded, the rename is what failed and errno is still its own. Either way the
    // reason is taken before unlink can change it.
    const int reason = written ? errno : saved;
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(reason);
  }
  return std::nullopt;
}

// Whether the manifest at `path` (with `existing` content) may be replaced or removed.
bool may_touch(const std::string& path, const std::string& existing, const InstallPlan& plan,
               std::ostream& err) {
  const auto program = named_program(existing);
  // An empty optional never equals a string, so a manifest that names no program, or cannot be
  // parsed, counts as foreign and needs force.
  if (plan.force || program == plan.host_path) {
    return true;
  }
  err << "refusing to touch " << path << ": it names "
      << (program ? *program : std::string("no program")) << ", not " << plan.host_path
      << " (--force to replace it)\n";
  return false;
}

}  // namespace

std::string manifest_path(Browser browser, const std::string& home) {
  const std::string file = std::string(kNativeHostName) + ".json";
  switch (browser) {
    case Browser::Chromium:
      return home + "/.config/chromium/NativeMessagingHosts/" + file;
    case Browser::Chrome:
      return home + "/.config/google-chrome/NativeMessagingHosts/" + file;
    case Browser::Firefox:
      // Firefox leaves the switch for the return below, which gives the function a result on every
      // path.
      break;
  }
  return home + "/.mozilla/native-messaging-hosts/" + file;
}

// The same arguments must give the same bytes, since install compares this text with the file to
// tell whether anything changed. A different indent or member order would make it rewrite existing
// manifests.
std::string manifest_text(Browser browser, const std::string& host_path, const ExtensionIds& ids) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  const auto text = [&writer](const std::string& value) {
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  writer.StartObject();
  writer.Key("name");
  text(std::string(kNativeHostName));
  writer.Key("description");
  text(kDescription);
  writer.Key("path");
  text(host_path);
  writer.Key("type");
  text("stdio");
  // The browsers differ in both the member's name and the form of its value: a bare add-on id
  // here, a full origin in the other branch. Each branch leaves its array open for the shared
  // EndArray.
  if (browser == Browser::Firefox) {
    writer.Key("allowed_extensions");
    writer.StartArray();
    text(ids.firefox);
  } else {
    writer.Key("allowed_origins");
    writer.StartArray();
    text(chromium_origin(ids.chromium));
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

int install(const InstallPlan& plan, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const Browser browser : plan.browsers) {
    const std::string path = manifest_path(browser, plan.home);
    const std::string text = manifest_text(browser, plan.host_path, plan.ids);
    const auto existing = read_file(path);
    // A missing file is an empty optional and never equals the text, so it goes on to be written.
    if (existing == text) {
      out << "unchanged " << path << "\n";
      continue;
    }
    // A manifest that names this host but differs elsewhere, say in its ids, passes and is
    // updated.
    if (existing && !may_touch(path, *existing, plan, err)) {
      status = 1;
      continue;
    }
    if (auto error = write_atomically(path, text)) {
      err << *error << "\n";
      status = 1;
      continue;
    }
    out << "wrote " << path << "\n";
  }
  return status;
}

// Ownership is judged by the program path alone and not by the full text, so a manifest written
// with other ids is still removed.
int uninstall(const InstallPlan& plan, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const Browser browser : plan.browsers) {
    const std::string path = manifest_path(browser, plan.home);
    const auto existing = read_file(path);
    // Nothing to remove counts as success, so a second uninstall also returns 0.
    if (!existing) {
      out << "absent " << path << "\n";
      continue;
    }
    if (!may_touch(path, *existing, plan, err)) {
      status = 1;
      continue;
    }
    if (::unlink(path.c_str()) != 0) {
      err << "cannot remove " << path << ": " << std::strerror(errno) << "\n";
      status = 1;
      continue;
    }
    out << "removed " << path << "\n";
  }
  return status;
}

}  // namespace browser_host

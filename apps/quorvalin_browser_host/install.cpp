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
#include "platform/utf8.hpp"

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
// REQUIRES: `directory` is absolute (its parents end at the root).
std::optional<std::string> make_directories(const fs::path& directory) {
  std::error_code error;
  if (fs::is_directory(directory, error) || directory == directory.parent_path()) {
    return std::nullopt;
  }
  if (auto parent = make_directories(directory.parent_path())) {
    return parent;
  }
  if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return "cannot create " + directory.native() + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// Owns one open descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What makes the directory open at `fd` unsafe for a manifest, as the desktop judges its own
// container: whoever else may change it can swap the manifest and have the browser run their
// program as this user. Nothing when this user owns it and neither group nor others may write.
std::optional<std::string> unsafe_directory(const std::string& path, int fd) {
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0) {
    return "cannot look at " + path + ": " + std::strerror(errno);
  }
  const uid_t user = ::geteuid();
  if (metadata.st_uid != user) {
    return "refusing " + path + ": it is owned by uid " + std::to_string(metadata.st_uid) +
           ", not by this user (uid " + std::to_string(user) + ")";
  }
  const bool group = (metadata.st_mode & S_IWGRP) != 0;
  const bool others = (metadata.st_mode & S_IWOTH) != 0;
  if (group || others) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(metadata.st_mode & 07777));
    return "refusing " + path + ": " +
           (group && others ? "group and others"
            : group         ? "its group"
                            : "others") +
           " can write to it (mode " + mode + ")";
  }
  return std::nullopt;
}

// Opens the manifest's directory without following a link in its last step and checks it.
// The descriptor, or -1 and `error`.
int open_manifest_directory(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    const bool link = reason == ELOOP || fs::is_symlink(fs::symlink_status(path));
    error = link ? "refusing " + path + ": it is a symbolic link"
                 : "cannot open " + path + ": " + std::strerror(reason);
    return -1;
  }
  if (auto problem = unsafe_directory(path, fd)) {
    ::close(fd);
    error = std::move(*problem);
    return -1;
  }
  return fd;
}

// Writes `text` to a new temporary file beside `path` and renames it into place, all relative
// to the checked directory, so that neither a link planted at the temporary name nor a directory
// swapped in meanwhile is written through.
std::optional<std::string> write_atomically(const std::string& path, const std::string& text) {
  const fs::path file(path);
  const std::string directory_path = file.parent_path().native();
  if (auto error = make_directories(file.parent_path())) {
    return error;
  }
  std::string error;
  const Descriptor directory(open_manifest_directory(directory_path, error));
  if (directory.get() < 0) {
    return error;
  }
  const std::string name = file.filename().native();
  const std::string temporary = name + ".tmp-" + std::to_string(::getpid());
  const int fd = ::openat(directory.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kManifestMode);
  if (fd < 0) {
    return "cannot create " + directory_path + "/" + temporary + ": " + std::strerror(errno);
  }
  const bool written = write_all(fd, text) && ::fchmod(fd, kManifestMode) == 0 && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written ||
      ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
    const int reason = written ? errno : saved;
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    return "cannot write " + path + ": " + std::strerror(reason);
  }
  return std::nullopt;
}

// The bytes of `text` with each one that is not part of well-formed UTF-8 written as \xNN.
std::string shown_bytes(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = platform::utf8_sequence_length(text, at);
    if (length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at]));
    out += escaped;
    ++at;
  }
  return out;
}

// Why the plan cannot name or write a manifest, or nothing.
std::optional<std::string> unusable_plan(const InstallPlan& plan) {
  if (plan.home.empty()) {
    return std::string("no home directory");
  }
  if (plan.home.front() != '/') {
    return "HOME is not an absolute path: " + shown_bytes(plan.home);
  }
  if (!platform::is_valid_utf8(plan.host_path)) {
    // A manifest is JSON, which is UTF-8: the browser could not read the path back.
    return "the host's path is not UTF-8: " + shown_bytes(plan.host_path);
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

// Says that the user's manifest at `path` hides a system-wide one, when there is one.
void note_shadowed(Browser browser, const std::string& path, const InstallPlan& plan,
                   std::ostream& out) {
  const std::string system = system_manifest_path(browser, plan.system_root);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(system, error))) {
    return;
  }
  out << "shadows " << system << ": this user's browser uses " << path
      << " instead of the system-wide manifest (--uninstall removes it)\n";
}

// Where each browser looks for the host's manifest: for the user (under the home) and for every
// user of the machine (under the root).
struct ManifestFolders {
  const char* user;
  const char* system;
};

ManifestFolders manifest_folders(Browser browser) {
  switch (browser) {
    case Browser::Chromium:
      return {"/.config/chromium/NativeMessagingHosts/", "/etc/chromium/native-messaging-hosts/"};
    case Browser::Chrome:
      return {"/.config/google-chrome/NativeMessagingHosts/",
              "/etc/opt/chrome/native-messaging-hosts/"};
    case Browser::Firefox:
      break;
  }
  return {"/.mozilla/native-messaging-hosts/", "/usr/lib/mozilla/native-messaging-hosts/"};
}

std::string manifest_file() {
  return std::string(kNativeHostName) + ".json";
}

}  // namespace

std::string manifest_path(Browser browser, const std::string& home) {
  return home + manifest_folders(browser).user + manifest_file();
}

std::string system_manifest_path(Browser browser, const std::string& root) {
  const std::string base = root.ends_with('/') ? root.substr(0, root.size() - 1) : root;
  return base + manifest_folders(browser).system + manifest_file();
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
  if (auto problem = unusable_plan(plan)) {
    err << *problem << "\n";
    return kUnusablePlan;
  }
  int status = 0;
  for (const Browser browser : plan.browsers) {
    const std::string path = manifest_path(browser, plan.home);
    const std::string text = manifest_text(browser, plan.host_path, plan.ids);
    const auto existing = read_file(path);
    if (existing == text) {
      out << "unchanged " << path << "\n";
      note_shadowed(browser, path, plan, out);
      continue;
    }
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
    note_shadowed(browser, path, plan, out);
  }
  return status;
}

int uninstall(const InstallPlan& plan, std::ostream& out, std::ostream& err) {
  if (auto problem = unusable_plan(plan)) {
    err << *problem << "\n";
    return kUnusablePlan;
  }
  int status = 0;
  for (const Browser browser : plan.browsers) {
    const std::string path = manifest_path(browser, plan.home);
    const auto existing = read_file(path);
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

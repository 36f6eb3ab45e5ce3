/*
 * Keeps one provider's identities in a file that several processes may use at once. Reading checks
 * the directory, then the file's owner, mode, type and size, and only then decodes it. Updating
 * makes the directory, takes an exclusive lock, reads the current identities, applies the caller's
 * change and renames a complete new file over the old one. A Reading separates a damaged store
 * from other failures, because only damage may be set aside, and only when everything is being
 * replaced.
 */
#include "platform/authentication_services/internal/identity_store_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/authentication_services/credential_identity_store.hpp"
#include "platform/foundation/internal/file_descriptor.hpp"
#include "platform/foundation/path_ops.hpp"
#include "platform/os_log/os_log.hpp"

namespace platform::authentication_services_internal {
namespace {

// A store larger than this is no store this system wrote.
constexpr off_t kMaximumStoreBytes = 64 << 20;
// Bounds the search for a free name in set_aside; once this many are taken, the replacement fails
// and the damaged file stays where it is.
constexpr int kMaximumSetAside = 1000;

using internal::FileDescriptor;

Error store_error(std::string description) {
  return makeCredentialIdentityStoreError(ASCredentialIdentityStoreErrorCode::InternalError,
                                          std::move(description));
}

// Takes the reason from errno, so it must be called before anything else can overwrite that value.
Error system_error(std::string_view what, const std::string& path) {
  return store_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Another user's or a shared-writable directory or file is never used.
std::optional<Error> unsafe(const std::string& path, const struct stat& status) {
  const uid_t user = ::geteuid();
  if (status.st_uid != user) {
    return store_error("The credential identity store " + path + " belongs to uid " +
                       std::to_string(status.st_uid) + ", not to this user (uid " +
                       std::to_string(user) + "); it is left as it is");
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Four octal digits and the terminator fit easily. Mode 0664 has the group write bit 0020 and
    // is refused with the text "0664"; 0644 has neither write bit and passes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return store_error("Refusing the credential identity store " + path +
                       ": group or others can write to it (mode " + mode + ")");
  }
  return std::nullopt;
}

// Makes `path` and its missing parents owner-only directories.
std::optional<Error> make_directories(const std::string& path) {
  if (path.empty() || path == "/") {
    return std::nullopt;
  }
  // The deepest directory is tried first, and ENOENT means a parent is missing. If only /home/u
  // exists, a/b below it fails, the recursion makes /home/u/a, and b is then tried again. EEXIST
  // also covers a plain file of that name, which check_directory rejects afterwards.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    return std::nullopt;
  }
  if (errno != ENOENT) {
    return system_error("Cannot create", path);
  }
  if (auto error = make_directories(delete_last_path_component(path))) {
    return error;
  }
  // Another process may have made the directory since the first attempt, so EEXIST is again a
  // success.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("Cannot create", path);
  }
  return std::nullopt;
}

// The directory, checked; `exists` false when it is not there.
std::optional<Error> check_directory(const std::string& path, bool& exists) {
  struct stat status {};
  // stat follows symbolic links, so for a linked directory it is the target's owner and mode that
  // are checked.
  if (::stat(path.c_str(), &status) != 0) {
    exists = false;
    return errno == ENOENT ? std::nullopt : std::optional(system_error("Cannot look at", path));
  }
  exists = true;
  if (!S_ISDIR(status.st_mode)) {
    return store_error("The credential identity store's directory " + path + " is not a directory");
  }
  return unsafe(path, status);
}

// There are three results: no error, including a file that does not exist; an error with damaged
// false, such as a failed read or a wrong owner; and an error with damaged true, when the contents
// or file type are unusable.
struct Reading {
  Identities identities;
  std::optional<Error> error;
  bool damaged = false;
};

Reading read_file(const std::string& path, std::string_view provider) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the type check then
  // rejects. O_NOFOLLOW makes a symbolic link fail here as an ordinary error, so it is not treated
  // as damage.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return {};
    }
    return {{}, system_error("Cannot open the credential identity store", path)};
  }
  struct stat status {};
  // Asking the descriptor rather than the path makes the checks apply to the very file that is
  // read, even if another is renamed into place meanwhile.
  if (::fstat(fd.get(), &status) != 0) {
    return {{}, system_error("Cannot look at the credential identity store", path)};
  }
  // Comes before any damage check, so a file with the wrong owner or mode is never reported as
  // damaged and so never set aside.
  if (auto problem = unsafe(path, status)) {
    return {{}, std::move(problem)};
  }
  const auto damaged = [&path](const std::string& problem) {
    return Reading{{},
                   store_error("The credential identity store " + path + " is damaged (" + problem +
                               "); it is left as it is"),
                   true};
  };
  if (!S_ISREG(status.st_mode)) {
    return damaged("not a regular file");
  }
  // Tested before the buffer is allocated from the size. A file of exactly 67108864 bytes is still
  // accepted.
  if (status.st_size > kMaximumStoreBytes) {
    return damaged("larger than 64 MiB");
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return {{}, system_error("Cannot read the credential identity store", path)};
    }
    // The file ended before the size reported earlier. The unread zero bytes are cut off and the
    // decoder judges what remains.
    if (got == 0) {
      bytes.resize(done);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  auto decoded = decode_identity_store(provider, bytes);
  if (auto* problem = std::get_if<std::string>(&decoded)) {
    return damaged(*problem);
  }
  return {std::move(std::get<Identities>(decoded)), std::nullopt, false};
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the data, so the loop goes on from the count written so far.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A new owner-only file with `bytes`, renamed over `path`: readers see the old store or the new.
std::optional<Error> replace_file(const std::string& directory, const std::string& path,
                                  const std::string& bytes) {
  // The temporary file sits beside the store because rename is atomic only within one file system.
  // mkostemp overwrites the X characters in this string, which then holds the real name for the
  // rename and unlink below.
  std::string temporary = path + ".XXXXXX";
  const FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return system_error("Cannot create a file beside", path);
  }
  // The order matters: the data is flushed before the rename, so that a crash does not leave the
  // store's name on a file whose contents never reached the disk. The first step to fail skips the
  // rest.
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Built before unlink, which could change errno.
    auto error = system_error("Cannot write the credential identity store", path);
    ::unlink(temporary.c_str());
    return error;
  }
  // Flushing the directory makes the rename itself durable. Failure is not reported, since the new
  // store is already in place.
  const FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) {
    ::fsync(folder.get());
  }
  return std::nullopt;
}

// Keeps a damaged store under a new name (<file>.damaged.N, the first N not taken).
std::optional<Error> set_aside(const std::string& path) {
  // link fails with EEXIST instead of overwriting, so earlier copies survive: with .damaged.1
  // present, the file becomes .damaged.2. The original name also remains until replace_file
  // renames over it.
  for (int n = 1; n <= kMaximumSetAside; ++n) {
    const std::string aside = path + ".damaged." + std::to_string(n);
    if (::link(path.c_str(), aside.c_str()) == 0) {
      static const os_log_t log =
          os_log_create("com.quorvalin.platform", "authentication-services");
      os_log_with_type(log, OsLogType::Error,
                       "Set the damaged credential identity store " + path + " aside as " + aside);
      return std::nullopt;
    }
    if (errno != EEXIST) {
      return system_error("Cannot set the damaged credential identity store aside:", path);
    }
  }
  return store_error("Cannot set the damaged credential identity store " + path +
                     " aside: too many damaged stores beside it");
}

}  // namespace

std::optional<std::string> default_identity_store_directory() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // A relative or empty value is ignored, as it would depend on the working directory. With
  // XDG_STATE_HOME set to "state" and HOME to /home/u, the base is /home/u/.local/state.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (home != nullptr && home[0] == '/') {
    base = append_path_component(home, ".local/state");
  } else {
    return std::nullopt;
  }
  return append_path_component(base, "com.quorvalin.platform/credential-identities");
}

// With no slash allowed and no leading dot, the name cannot lead out of the directory it is joined
// to.
bool is_valid_provider(std::string_view provider) {
  if (provider.empty() || provider.front() == '.') {
    return false;
  }
  for (const char c : provider) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// The two paths are built from the members because the parameters have been moved from by then.
// Members initialise in declaration order, so directory_ and provider_ must be declared before
// them.
IdentityStoreFile::IdentityStoreFile(std::string directory, std::string provider)
    : directory_(std::move(directory)),
      provider_(std::move(provider)),
      path_(append_path_component(directory_, provider_ + ".json")),
      lock_path_(append_path_component(directory_, provider_ + ".lock")) {}

std::variant<Identities, Error> IdentityStoreFile::read() const {
  bool exists = false;
  if (auto error = check_directory(directory_, exists)) {
    return *error;
  }
  // A missing directory means nothing has been saved yet, so the result is an empty list, as for a
  // missing file.
  if (!exists) {
    return Identities{};
  }
  Reading reading = read_file(path_, provider_);
  if (reading.error) {
    return *reading.error;
  }
  return std::move(reading.identities);
}

std::optional<Error> IdentityStoreFile::update(const std::function<Identities(Identities)>& change,
                                               bool replaces_all) const {
  bool exists = false;
  if (auto error = make_directories(directory_)) {
    return error;
  }
  if (auto error = check_directory(directory_, exists)) {
    return error;
  }
  // The lock has its own file because the store file is replaced on each update: a lock on it
  // would stay with the old file while the next writer locked the new one.
  const FileDescriptor lock(
      ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat status {};
  if (lock.get() < 0 || ::fstat(lock.get(), &status) != 0) {
    return system_error("Cannot open the lock", lock_path_);
  }
  if (auto problem = unsafe(lock_path_, status)) {
    return problem;
  }
  // Waits for other writers, retrying when a signal interrupts. The lock belongs to this open
  // file, so the descriptor must outlive the replacement below.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return system_error("Cannot lock", lock_path_);
    }
  }
  Reading reading = read_file(path_, provider_);
  if (reading.error) {
    // A failed read or a wrong owner stops even a full replacement; only damage may be passed
    // over.
    if (!reading.damaged || !replaces_all) {
      return reading.error;
    }
    if (auto error = set_aside(path_)) {
      return error;
    }
    reading.identities.clear();
  }
  // The change runs with the lock held, so it must not update the same provider's store: that
  // would open the lock file again and wait for this call forever.
  return replace_file(directory_, path_,
                      encode_identity_store(provider_, change(std::move(reading.identities))));
}

}  // namespace platform::authentication_services_internal

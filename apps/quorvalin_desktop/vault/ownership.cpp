/*
 * Judges from stat metadata whether the effective user owns a path and its mode bits let nobody
 * else write; the check opens nothing itself, so callers can pass the result of stat, lstat or
 * fstat, and the directory variant throws the sentence it returns.
 */
#include "apps/quorvalin_desktop/vault/ownership.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <unistd.h>

#include "apps/quorvalin_desktop/vault/sqlite_statement.hpp"

namespace quorvalin_desktop {

std::optional<std::string> unsafe_ownership(const std::string& path, const struct stat& metadata) {
  const uid_t user = ::geteuid();
  if (metadata.st_uid != user) {
    return fmt::format("Refusing {}: it is owned by uid {}, not by this user (uid {})", path,
                       metadata.st_uid, user);
  }
  // Read permission is not tested, so 0644 passes. With 0664 the text says "its group can write to
  // it (mode 0664)", the mask having dropped the file type bits.
  const bool group = (metadata.st_mode & S_IWGRP) != 0;
  const bool others = (metadata.st_mode & S_IWOTH) != 0;
  if (group || others) {
    return fmt::format("Refusing {}: {} can write to it (mode {:04o})", path,
                       group && others ? "group and others"
                       : group         ? "its group"
                                       : "others",
                       metadata.st_mode & 07777);
  }
  return std::nullopt;
}

void require_private_directory(const std::string& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    throw VaultError(fmt::format("Cannot look at {}: {}", path, std::strerror(errno)));
  }
  if (auto problem = unsafe_ownership(path, metadata)) {
    throw VaultError(*problem);
  }
}

}  // namespace quorvalin_desktop

#include "platform/appkit/interface_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/appkit/internal/interface_reader.hpp"
#include "platform/foundation/internal/file_descriptor.hpp"
#include "platform/foundation/path_ops.hpp"

namespace platform {
namespace {

// Larger files are not interfaces; the cap also bounds what a hostile file can make us read.
constexpr off_t kMaxFileSize = 16 << 20;

[[noreturn]] void failFile(const std::string& path, std::string_view problem) {
  throw InterfaceFileError(fmt::format("interface file \"{}\" {}", path, problem));
}

using internal::FileDescriptor;

std::string readInterfaceBytes(const std::string& path) {
  // O_NONBLOCK: a FIFO in the bundle must not hang the reader; regular files ignore it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    failFile(path, errno == ENOENT ? "is missing"
                                   : fmt::format("cannot be opened: {}", std::strerror(errno)));
  }
  struct stat status {};
  // Opening a directory read-only succeeds, so directories are turned away here along with FIFOs
  // and devices. The size below is used only for a regular file.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    failFile(path, "is not a regular file");
  }
  // A file of exactly 16777216 bytes passes; one byte more is refused before the buffer is
  // allocated.
  if (status.st_size > kMaxFileSize) {
    failFile(path, "is larger than 16 MiB");
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  // A read may return less than asked: for 10 bytes, 6 may come first and 4 on the next pass.
  // Bytes appended after fstat are not read.
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      failFile(path, fmt::format("cannot be read: {}", std::strerror(errno)));
    }
    if (got == 0) {
      bytes.resize(done);  // the file shrank while it was read
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  // Covers both a file of size zero and one truncated before the first read.
  if (bytes.empty()) {
    failFile(path, "is empty");
  }
  return bytes;
}

}  // namespace

std::string interfaceFilePath(const Bundle& bundle, std::string_view name) {
  return append_path_component(bundle.bundle_url(), fmt::format("Contents/Resources/{}.nib", name));
}

LoadedInterface loadInterfaceFile(const Bundle& bundle, std::string_view name) {
  const auto path = interfaceFilePath(bundle, name);
  return internal::readInterface(readInterfaceBytes(path), path);
}

}  // namespace platform

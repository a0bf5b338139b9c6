// Reading a file that someone else named: only a regular file is ever opened for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files/Files.h"

namespace platform::files {

namespace {

constexpr const char* kOpening = "Öffnen von";
constexpr const char* kReading = "Lesen von";

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

struct stat StatusOf(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw FileError(kOpening, path, errno);
  return status;
}

}  // namespace

// A path-only descriptor finds the file without opening it, so a device's open has no
// effect and a FIFO cannot block; only once it shows a regular file is that same file
// opened for reading, through the descriptor, whatever the path names by then.
RegularFile::RegularFile(const std::string& path) : path_(path), fd_(-1) {
  const FileDescriptor found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (found.Get() < 0) throw FileError(kOpening, path, errno);
  const struct stat status = StatusOf(found.Get(), path);
  if (!S_ISREG(status.st_mode))
    throw FileError(kOpening, path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  device_ = status.st_dev;
  inode_ = status.st_ino;
  mode_ = status.st_mode;
  std::error_code error;
  realPath_ = std::filesystem::read_symlink(DescriptorPath(found.Get()), error);
  if (error) throw FileError(kOpening, path, error.value());
  fd_.Reset(
      ::open(DescriptorPath(found.Get()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd_.Get() < 0) throw FileError(kOpening, path, errno);
}

bool RegularFile::SameFileAs(const std::string& path) const {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

bool RegularFile::EveryoneMayRead() const {
  if ((mode_ & S_IROTH) == 0) return false;
  for (std::filesystem::path folder = realPath_.parent_path();; folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path() || !folder.has_relative_path()) return true;
  }
}

std::string RegularFile::Read(std::size_t maxBytes) const {
  const struct stat status = StatusOf(fd_.Get(), path_);
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > maxBytes) throw FileError(kReading, path_, EFBIG);
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  // Up to the size it had; a file that grew meanwhile goes on in pieces, up to the bound.
  char piece[65536];
  for (;;) {
    const bool inPlace = filled < size;
    char* into = inPlace ? bytes.data() + filled : piece;
    const std::size_t room = inPlace ? size - filled : sizeof piece;
    const ssize_t count = ::pread(fd_.Get(), into, room, static_cast<off_t>(filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileError(kReading, path_, errno);
    if (count == 0) break;
    const auto read = static_cast<std::size_t>(count);
    if (filled + read > maxBytes) throw FileError(kReading, path_, EFBIG);
    if (!inPlace) bytes.append(piece, read);
    filled += read;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform::files

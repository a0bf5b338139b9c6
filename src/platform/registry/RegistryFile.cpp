#include "platform/registry/RegistryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files/Files.h"
#include "platform/registry/Registry.h"

namespace platform::registry {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

[[noreturn]] void RaiseFileError(std::string_view what, const std::string& path, int error) {
  throw RegistryError("Fehler beim " + std::string(what) + " '" + path +
                      "': " + std::generic_category().message(error));
}

bool IsMissingFileError(int error) {
  return error == ENOENT || error == ENOTDIR;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

FileStamp StampOfStat(const struct stat& status) {
  return {.Exists = true,
          .Device = static_cast<std::uint64_t>(status.st_dev),
          .Inode = static_cast<std::uint64_t>(status.st_ino),
          .Size = static_cast<std::int64_t>(status.st_size),
          .ModifiedNs = Nanoseconds(status.st_mtim),
          .ChangedNs = Nanoseconds(status.st_ctim)};
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return StampOfStat(status);
  if (IsMissingFileError(errno)) return {};
  RaiseFileError("Zugriff auf", path, errno);
}

FileContents ReadWholeFile(const std::string& path) {
  const files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (IsMissingFileError(errno)) return {};
    RaiseFileError("Lesen von", path, errno);
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) RaiseFileError("Zugriff auf", path, errno);
  FileContents contents{.Stamp = StampOfStat(status), .Bytes = {}};
  contents.Bytes.reserve(static_cast<std::size_t>(status.st_size));
  if (const int error = files::ReadToEnd(fd.Get(), contents.Bytes)) {
    RaiseFileError("Lesen von", path, error);
  }
  return contents;
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
  try {
    files::ReplaceFile(path, bytes, files::Durability::Synced, files::Readers::AsBefore);
  } catch (const files::FileError& error) {
    RaiseFileError(error.Step, error.Path, error.code().value());
  }
}

}  // namespace platform::registry

#include "platform/registry/RegistryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now, where a failed close means the written data may be lost.
  void Close(const std::string& path) {
    if (::close(std::exchange(fd_, -1)) != 0) RaiseFileError("Schließen von", path, errno);
  }

 private:
  int fd_;
};

// A file made next to the target that goes away again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target)
      : path_(target.parent_path() / ("." + target.filename().string() + ".XXXXXX")),
        fd_(::mkstemp(path_.data())) {
    if (fd_.Get() < 0) RaiseFileError("Anlegen von", path_, errno);
  }
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) RaiseFileError("Schreiben von", path_, errno);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // The replacement keeps the old file's permissions and, where we may, its owner.
  void TakeOverAttributes(const std::string& original) {
    struct stat status {};
    if (::stat(original.c_str(), &status) != 0) return;
    if (::fchmod(fd_.Get(), status.st_mode & 07777) != 0) {
      RaiseFileError("Setzen der Rechte von", path_, errno);
    }
    if (::fchown(fd_.Get(), status.st_uid, status.st_gid) != 0) {
      // Only root may give a file away; the file then stays with the writing user.
    }
  }
  void Finish() {
    if (::fsync(fd_.Get()) != 0) RaiseFileError("Schreiben von", path_, errno);
    fd_.Close(path_);
  }
  void RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) RaiseFileError("Ersetzen von", target, errno);
    renamed_ = true;
  }

 private:
  std::string path_;
  FileDescriptor fd_;
  bool renamed_ = false;
};

std::filesystem::path ReplacementTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) RaiseFileError("Auflösen von", path, error.value());
  return target;
}

// The rename lasts over a crash only once the folder itself is on disk.
void SyncFolder(const std::filesystem::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return StampOfStat(status);
  if (IsMissingFileError(errno)) return {};
  RaiseFileError("Zugriff auf", path, errno);
}

FileContents ReadWholeFile(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (IsMissingFileError(errno)) return {};
    RaiseFileError("Lesen von", path, errno);
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) RaiseFileError("Zugriff auf", path, errno);
  FileContents contents{.Stamp = StampOfStat(status), .Bytes = {}};
  contents.Bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) RaiseFileError("Lesen von", path, errno);
    if (count == 0) break;
    contents.Bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target = ReplacementTarget(path);
  TemporaryFile replacement(target);
  replacement.TakeOverAttributes(target);
  replacement.Write(bytes);
  replacement.Finish();
  replacement.RenameTo(target);
  SyncFolder(target.parent_path().empty() ? "." : target.parent_path());
}

}  // namespace platform::registry

// Replacing a file in one step: a new file next to it, renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/files/Files.h"

namespace platform::files {

namespace {

constexpr int kNameAttempts = 100;

[[noreturn]] void RaiseStepError(std::string step, std::string path, int error) {
  throw FileError(std::move(step), std::move(path), error);
}

// The process's umask. Read, not set and reset, since umask() changes it for every thread
// at once.
mode_t Umask() {
  mode_t mask = 022;
  const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  std::string text;
  if (status.Get() >= 0 && ReadToEnd(status.Get(), text) == 0) {
    const std::size_t line = text.find("\nUmask:");
    if (line != std::string::npos)
      mask = static_cast<mode_t>(std::strtoul(&text[line + 8], nullptr, 8));
  }
  return mask;
}

// The most a file for these readers may allow.
mode_t FileModeBound(Readers readers) {
  switch (readers) {
    case Readers::Owner:
      return 0600;
    case Readers::Group:
      return 0640;
    case Readers::AsBefore:
      break;
  }
  return 07777;
}

// A file made next to the target that goes away again unless it was renamed into place.
// Only the owner may open it until it is complete, so that nobody holds it open from
// before its permissions were set.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) : fd_(-1) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      path_ = (target.parent_path() / TemporaryName(kTemporaryFileSuffix)).string();
      fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (fd_.Get() >= 0 || errno != EEXIST) break;
    }
    if (fd_.Get() < 0) RaiseStepError("Anlegen von", path_, errno);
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
      if (written < 0) RaiseStepError("Schreiben von", path_, errno);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // The replacement keeps the old file's owner where we may; returns the permissions it
  // is to have: the old file's, or a new file's, within those of readers.
  // A link that is itself replaced passes nothing on: it is no file of its own.
  mode_t TakeOverOwner(const std::string& original, Readers readers) {
    const mode_t bound = FileModeBound(readers);
    struct stat status {};
    if (::lstat(original.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
      return 0666 & bound & ~Umask();
    }
    if (::fchown(fd_.Get(), status.st_uid, status.st_gid) != 0) {
      // Only root may give a file away; the file then stays with the writing user.
    }
    return status.st_mode & bound;
  }
  void Finish(mode_t mode, Durability durability) {
    if (::fchmod(fd_.Get(), mode) != 0) RaiseStepError("Setzen der Rechte von", path_, errno);
    if (durability == Durability::Synced && ::fsync(fd_.Get()) != 0) {
      RaiseStepError("Schreiben von", path_, errno);
    }
    if (!fd_.Close()) RaiseStepError("Schließen von", path_, errno);
  }
  void RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) RaiseStepError("Ersetzen von", target, errno);
    renamed_ = true;
  }

 private:
  std::string path_;
  FileDescriptor fd_;
  bool renamed_ = false;
};

// The directory entry that the new file is renamed to: the link's target, unless the
// link itself is to go.
std::filesystem::path ReplacementTarget(const std::string& path, Links links) {
  std::error_code error;
  if (links == Links::ReplaceLink || !std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) RaiseStepError("Auflösen von", path, error.value());
  return target;
}

// The rename lasts over a crash only once the folder itself is on disk.
void SyncFolder(const std::filesystem::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

std::string TemporaryName(std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + std::string(suffix);
}

std::optional<pid_t> TemporaryNameOwner(std::string_view name, std::string_view suffix) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(std::string_view(kTemporaryPrefix).size());
  name.remove_suffix(suffix.size());
  const std::size_t dash = name.find('-');
  const auto digitsOnly = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 10 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digitsOnly(name.substr(0, dash)) ||
      !digitsOnly(name.substr(dash + 1))) {
    return std::nullopt;
  }
  const long long pid = std::stoll(std::string(name.substr(0, dash)));
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

FileError::FileError(std::string step, std::string path, int error)
    : std::system_error(error, std::generic_category(), step + " '" + path + "'"),
      Step(std::move(step)),
      Path(std::move(path)) {}

void ReplaceFile(const std::string& path, std::string_view bytes, Durability durability,
                 Readers readers, Links links) {
  const std::filesystem::path target = ReplacementTarget(path, links);
  TemporaryFile replacement(target);
  const mode_t mode = replacement.TakeOverOwner(target, readers);
  replacement.Write(bytes);
  replacement.Finish(mode, durability);
  replacement.RenameTo(target);
  if (durability == Durability::Synced) {
    SyncFolder(target.parent_path().empty() ? "." : target.parent_path());
  }
}

std::string ReadFile(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) RaiseStepError("Lesen von", path, errno);
  std::string bytes;
  if (const int error = ReadToEnd(file.Get(), bytes)) RaiseStepError("Lesen von", path, error);
  return bytes;
}

void CopyFile(const std::string& source, const std::string& target, Durability durability,
              Readers readers) {
  ReplaceFile(target, ReadFile(source), durability, readers);
}

void CreateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return;
  CreateFolders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0750) == 0) return;
  const int cause = errno;
  // Made meanwhile by another request is as good as made here.
  if (cause != EEXIST || !std::filesystem::is_directory(folder, error)) {
    RaiseStepError("Anlegen von", folder.string(), cause == EEXIST ? ENOTDIR : cause);
  }
}

}  // namespace platform::files

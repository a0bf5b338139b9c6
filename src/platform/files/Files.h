// The file routines the system's code relies on: the running program's folder, whether
// a file exists, the parts of a file name, replacing a file in one step, and reading a
// file that a caller names without opening anything but a regular file. Paths use "/".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::files {

// The folder of the running program file ("." when it cannot be told).
std::string ProgramFolder();
// True for an existing file, false for a folder or nothing; links are followed.
bool FileExists(const std::string& path);
// The text from the last "." of the name on, when no "/" follows it; empty otherwise.
std::string ExtractFileExt(const std::string& path);

// A file descriptor that closes itself; negative for none.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes the one held and holds fd instead.
  void Reset(int fd);
  // Closes now; false when the close failed, which may mean written data is lost.
  bool Close();

 private:
  int fd_;
};

// Appends what is left of the open file, to its end, to bytes; 0, or the errno of the
// read that failed.
int ReadToEnd(int fd, std::string& bytes);

// The whole file's bytes; FileError ("Lesen von") when it cannot be read.
std::string ReadFile(const std::string& path);

// A failed step of a file operation: Step says which ("Schreiben von", "Ersetzen von",
// ...), Path of which file, code() the system's error.
class FileError : public std::system_error {
 public:
  FileError(std::string step, std::string path, int error);
  std::string Step;
  std::string Path;
};

// Who besides the service's own user may read a file that it writes. A new file gets
// these permissions less the umask; a replaced file keeps its own, within them.
enum class Readers {
  Owner,     // rw-------: work files, which may hold any client's rows
  Group,     // rw-r-----: what the ERP picks up (documents, recycle-bin entries)
  AsBefore,  // a replaced file's own permissions, a new file's from the umask alone
};

// Synced: the file and its folder are on the disk before ReplaceFile returns, so that
// the new content survives a crash; Cached leaves that to the system.
enum class Durability { Cached, Synced };

// What replacing a file does when its path names a symbolic link.
enum class Links {
  ReplaceTarget,  // the link keeps pointing where it did and its target is replaced
  ReplaceLink,    // the link itself is replaced by a new file; its target stays untouched
};

// The file at path replaced by bytes in one step: they go to a new file next to it,
// which is renamed over it with the old file's permissions (and owner, where allowed)
// within those of readers; a link is treated as links says (with ReplaceLink, the new
// file's permissions are a new file's). A failure raises FileError and leaves the old
// file whole and no other file behind.
void ReplaceFile(const std::string& path, std::string_view bytes, Durability durability,
                 Readers readers, Links links = Links::ReplaceTarget);
// Names of what the service makes for a while only: ReplaceFile's new file before its
// rename (suffix kTemporaryFileSuffix) and work folders. ".kestrix-<pid>-<n>" + suffix,
// fresh for each call within the process, so that what a process left behind when it
// died tells by its name which process that was.
inline constexpr std::string_view kTemporaryPrefix = ".kestrix-";
inline constexpr std::string_view kTemporaryFileSuffix = ".tmp";
std::string TemporaryName(std::string_view suffix);
// The process that a name of TemporaryName with this suffix names; none for other names.
std::optional<pid_t> TemporaryNameOwner(std::string_view name, std::string_view suffix);

// The source's bytes as the target, by ReplaceFile.
void CopyFile(const std::string& source, const std::string& target, Durability durability,
              Readers readers);

// Whether path lies below folder (at any depth); both real or both normal paths. Nothing
// lies below an empty folder.
bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folder and every missing one above it; each new folder rwxr-x--- at most, less the
// umask. FileError ("Anlegen von") when one cannot be made.
void CreateFolders(const std::filesystem::path& folder);

// A regular file opened for reading by a name that someone else chose. Nothing but a
// regular file is ever opened for reading: a FIFO, a device or a socket is refused
// before it could block the reader, flood it or be started by its open. FileError
// ("Öffnen von") when the file is missing, cannot be read or is no regular file.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path);

  // The file's path after every link, as the system resolved it when opening.
  const std::filesystem::path& RealPath() const { return realPath_; }
  // The same file (not merely the same content) as the one at path; links followed.
  bool SameFileAs(const std::string& path) const;
  // Whether every local user may read it: the file readable by others, and every folder
  // on its real path searchable by them.
  bool EveryoneMayRead() const;
  // Its bytes; FileError ("Lesen von", EFBIG) when there are more than maxBytes.
  std::string Read(std::size_t maxBytes) const;

 private:
  std::string path_;
  FileDescriptor fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  std::filesystem::path realPath_;
};

}  // namespace platform::files

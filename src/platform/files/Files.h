// The file routines the system's code relies on: the running program's folder, whether
// a file exists, the parts of a file name, and replacing a file in one step. Paths use "/".
#pragma once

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

// Synced: the file and its folder are on the disk before ReplaceFile returns, so that
// the new content survives a crash; Cached leaves that to the system.
enum class Durability { Cached, Synced };

// The file at path replaced by bytes in one step: they go to a new file next to it,
// which is renamed over it with the old file's permissions (and owner, where allowed);
// a link keeps pointing where it did and its target is replaced. A failure raises
// FileError and leaves the old file whole and no other file behind.
// A new file gets the permissions the umask gives.
void ReplaceFile(const std::string& path, std::string_view bytes, Durability durability);
// The source's bytes as the target, by ReplaceFile.
void CopyFile(const std::string& source, const std::string& target, Durability durability);

}  // namespace platform::files

// The registry file on disk: what tells one state of it from another, reading it whole,
// and replacing it in one step. Failures raise RegistryError naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::registry {

// Any change of the file changes its stamp: an edit in place changes the times (the
// change time cannot be set back), a replacement the inode.
struct FileStamp {
  bool Exists = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

struct FileContents {
  FileStamp Stamp;  // of the very file the bytes were read from
  std::string Bytes;
};

// A missing file gives no bytes and a stamp that says so.
FileContents ReadWholeFile(const std::string& path);

// Writes the bytes to a new file in the same folder and renames it over `path`, so
// that a reader sees either the old file or the new one, never a part of it. A path
// that is a symbolic link has its target replaced.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace platform::registry

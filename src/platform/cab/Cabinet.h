// The cabinet layer: files packed into one Microsoft Cabinet archive.
//
// What the system's code may rely on:
// - one archive holds the added files in one folder, compressed with MSZIP, each under
//   its bare file name (without its folder), in the order they were added; any bytes
//   and any size a cabinet can hold (0 bytes included);
// - the files are read when Compress runs, not when they are added, so Compress may run
//   again after more files were added;
// - Compress replaces the archive file in one step (platform::files::ReplaceFile: a link
//   keeps pointing where it did and its target is replaced);
// - no file added, no archive: Compress then only removes a file of the archive's name
//   (readers refuse a cabinet without files);
// - every failure raises CabError "Could not create cabinet file: <cause>", the cause
//   being the library's or the system's own text; a folder given as a file to add and
//   two files of the same bare name are failures too; after a failure there is no file
//   of the archive's name, so a half-written archive is never left behind.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/Files.h"

namespace platform::cab {

class CabError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Packs files into one Microsoft Cabinet archive with MSZIP compression.
class CabFile {
 public:
  CabFile();
  ~CabFile();
  CabFile(const CabFile&) = delete;
  CabFile& operator=(const CabFile&) = delete;

  // Adds the file at path; it is stored under its bare file name (no folder), in the
  // order added.
  void AddFile(const std::string& path);
  // Writes the archive to archivePath (replacing a file of that name). Raises CabError
  // whose message starts "Could not create cabinet file" followed by ": " and the cause
  // when the archive cannot be written or a file cannot be read. A new archive is the
  // readers' (platform::files::Readers), a replaced one keeps its permissions within that.
  void Compress(const std::string& archivePath, files::Readers readers = files::Readers::AsBefore);

 private:
  std::vector<std::string> paths_;
};

}  // namespace platform::cab

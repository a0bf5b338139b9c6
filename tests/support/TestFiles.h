// Real files for tests: a fresh folder of the test's own, a file's bytes read and written
// exactly as they stand, the names a folder holds, and a cap on the size of the files the
// process writes, so that a write can be made to fail midway.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when there is no file to read.
std::string ReadBytes(const std::filesystem::path& path);
// `size` bytes that run through every byte value, NUL, CR and LF among them.
std::string BinaryBytes(std::size_t size);

// Replaces the file with exactly these bytes, making its folder first when it is missing;
// fails the test when the bytes do not all reach the file.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// The names of the entries directly inside folder.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// The permission bits of the file or folder (links followed); 0 when there is none.
unsigned PermissionsOf(const std::filesystem::path& path);

// Lets the process write files of at most `bytes` bytes while it lives. SIGXFSZ is
// ignored meanwhile, so the write that crosses the limit fails instead of ending the
// process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace testing_support

#include "platform/cab/Cabinet.h"

#include <fcntl.h>
#include <libgcab.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/files/Files.h"

namespace platform::cab {

namespace {

constexpr std::string_view kCreateError = "Could not create cabinet file";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The place a GLib call reports its failure to; owns what it reports.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  ~GErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

  GError** Out() { return &error_; }
  std::string Message() const {
    return error_ != nullptr ? error_->message : "unknown failure of libgcab";
  }

 private:
  GError* error_ = nullptr;
};

[[noreturn]] void RaiseCreateError(std::string_view cause) {
  throw CabError(std::string(kCreateError) + ": " + std::string(cause));
}

[[noreturn]] void RaiseCreateError(const GErrorSlot& error) {
  RaiseCreateError(error.Message());
}

[[noreturn]] void RaiseFileError(const std::string& path, int error) {
  RaiseCreateError(path + ": " + std::generic_category().message(error));
}

std::string BareName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GDateTimeUnref {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};

// One file to pack: its bytes read into contents, which must outlive the archive's
// writing, and its modification time in local time, as cabinets keep it. Reading the file
// ourselves spares libgcab's query of the file, which guesses a content type for every
// file.
GObjectPtr<GCabFile> ReadFileToPack(const std::string& path, std::string& contents) {
  const files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) RaiseFileError(path, errno);
  if (!S_ISREG(status.st_mode)) RaiseFileError(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  if (const int error = files::ReadToEnd(file.Get(), contents)) RaiseFileError(path, error);

  // The bytes are not copied: they stay in contents.
  const std::unique_ptr<GBytes, GBytesUnref> bytes(
      g_bytes_new_static(contents.data(), contents.size()));
  GObjectPtr<GCabFile> entry(gcab_file_new_with_bytes(BareName(path).c_str(), bytes.get()));
  const std::unique_ptr<GDateTime, GDateTimeUnref> modified(
      g_date_time_new_from_unix_local(status.st_mtim.tv_sec));
  if (modified) gcab_file_set_date_time(entry.get(), modified.get());
  gcab_file_set_attributes(entry.get(), GCAB_FILE_ATTRIBUTE_ARCH);
  return entry;
}

// A deque, so that the contents of one file stay where they are while more are read.
using FileContents = std::deque<std::string>;

GObjectPtr<GCabFolder> CollectFiles(const std::vector<std::string>& paths, FileContents& contents) {
  GObjectPtr<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  for (const std::string& path : paths) {
    const GObjectPtr<GCabFile> entry = ReadFileToPack(path, contents.emplace_back());
    GErrorSlot error;
    if (!gcab_folder_add_file(folder.get(), entry.get(), FALSE, nullptr, error.Out())) {
      RaiseCreateError(error);
    }
  }
  return folder;
}

// libgcab writes the archive field by field; into memory that costs nothing, where a
// file would take a system call for every few bytes. The archive then reaches its file
// in one step.
void WriteArchive(GCabFolder* folder, const std::string& archivePath, files::Readers readers) {
  const GObjectPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GErrorSlot error;
  if (!gcab_cabinet_add_folder(cabinet.get(), folder, error.Out())) RaiseCreateError(error);

  const GObjectPtr<GOutputStream> memory(g_memory_output_stream_new_resizable());
  if (!gcab_cabinet_write_simple(cabinet.get(), memory.get(), nullptr, nullptr, nullptr,
                                 error.Out())) {
    RaiseCreateError(error);
  }
  auto* bytes = G_MEMORY_OUTPUT_STREAM(memory.get());
  const std::string_view archive(static_cast<const char*>(g_memory_output_stream_get_data(bytes)),
                                 g_memory_output_stream_get_data_size(bytes));
  try {
    files::ReplaceFile(archivePath, archive, files::Durability::Cached, readers);
  } catch (const files::FileError& failure) {
    RaiseCreateError(failure.what());
  }
}

// Whatever has the archive's name goes, so that no file of that name passes for the
// archive of these files: a half-written one left by a failure (GIO may already have put
// it in place of the old one), or the old one. Only a regular file is ours to remove.
void RemoveArchive(const std::string& archivePath) {
  struct stat status {};
  if (::lstat(archivePath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    ::unlink(archivePath.c_str());
  }
}

}  // namespace

CabFile::CabFile() = default;
CabFile::~CabFile() = default;

void CabFile::AddFile(const std::string& path) {
  paths_.push_back(path);
}

void CabFile::Compress(const std::string& archivePath, files::Readers readers) {
  // libgcab would write a cabinet without files, which readers refuse.
  if (paths_.empty()) {
    RemoveArchive(archivePath);
    return;
  }
  try {
    FileContents contents;
    const GObjectPtr<GCabFolder> folder = CollectFiles(paths_, contents);
    WriteArchive(folder.get(), archivePath, readers);
  } catch (const CabError&) {
    RemoveArchive(archivePath);
    throw;
  }
}

}  // namespace platform::cab

#include "platform/cab/Cabinet.h"

#include <libgcab.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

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

// libgcab skips a folder it is not told to recurse into without a word; the caller
// asked for a file, so that is a failure.
void RefuseFolder(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    RaiseCreateError(path + ": " + std::generic_category().message(EISDIR));
  }
}

std::string BareName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// libgcab learns each file's size and time here and reads its bytes only when writing.
GObjectPtr<GCabFolder> CollectFiles(const std::vector<std::string>& paths) {
  GObjectPtr<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  for (const std::string& path : paths) {
    RefuseFolder(path);
    const GObjectPtr<GFile> source(g_file_new_for_path(path.c_str()));
    const GObjectPtr<GCabFile> entry(gcab_file_new_with_file(BareName(path).c_str(), source.get()));
    GErrorSlot error;
    if (!gcab_folder_add_file(folder.get(), entry.get(), FALSE, nullptr, error.Out())) {
      RaiseCreateError(error);
    }
  }
  return folder;
}

void WriteArchive(GCabFolder* folder, const std::string& archivePath) {
  const GObjectPtr<GCabCabinet> cabinet(gcab_cabinet_new());
  GErrorSlot error;
  if (!gcab_cabinet_add_folder(cabinet.get(), folder, error.Out())) RaiseCreateError(error);

  // A new file in place of whatever had the name: a link is replaced, not written through.
  const GObjectPtr<GFile> target(g_file_new_for_path(archivePath.c_str()));
  const GObjectPtr<GFileOutputStream> file(g_file_replace(
      target.get(), nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr, error.Out()));
  if (!file) RaiseCreateError(error);
  // libgcab closes the stream it writes to and drops what that close reports. It gets a
  // pass-through instead, so the file's own close, which puts the archive in place,
  // reports here.
  const GObjectPtr<GDataOutputStream> passThrough(
      g_data_output_stream_new(G_OUTPUT_STREAM(file.get())));
  g_filter_output_stream_set_close_base_stream(G_FILTER_OUTPUT_STREAM(passThrough.get()), FALSE);
  if (!gcab_cabinet_write_simple(cabinet.get(), G_OUTPUT_STREAM(passThrough.get()), nullptr,
                                 nullptr, nullptr, error.Out())) {
    RaiseCreateError(error);
  }
  if (!g_output_stream_close(G_OUTPUT_STREAM(file.get()), nullptr, error.Out())) {
    RaiseCreateError(error);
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

void CabFile::Compress(const std::string& archivePath) {
  // libgcab would write a cabinet without files, which readers refuse.
  if (paths_.empty()) {
    RemoveArchive(archivePath);
    return;
  }
  try {
    const GObjectPtr<GCabFolder> folder = CollectFiles(paths_);
    WriteArchive(folder.get(), archivePath);
  } catch (const CabError&) {
    RemoveArchive(archivePath);
    throw;
  }
}

}  // namespace platform::cab

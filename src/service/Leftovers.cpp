// What a process of the service leaves behind when it dies: ReplaceFile's new files before
// their rename (".kestrix-<pid>-<n>.tmp", beside the registry file, in the inboxes and
// recycle bins, in TempDir) and the recycling's work folders in TempDir
// (".kestrix-<pid>-<n>.recycle"). None of them is the only copy of anything: a new file
// that never replaced its target, a recycling whose transaction never committed. Only
// names of that form go, and only those of a process that no longer runs.
//
// Work files and entries lying loose in TempDir ("<GUID>_<n>.dat", "<GUID>.bin",
// "<GUID>.inf") come from versions that deleted the rows before their entry was placed:
// they may be the only copy of recycled rows, so they stay, and the event log names them
// at every start until someone takes care of them.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "service/KestrixServer.h"

namespace fs = std::filesystem;

using platform::files::TemporaryNameOwner;

namespace {

// The leftovers run before the service writes anything, so a name of this process's own
// id was left by an earlier one that had the same id.
bool IsRunningOtherProcess(pid_t pid) {
  if (pid == ::getpid()) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool IsLeftover(const fs::directory_entry& entry, std::string_view suffix, fs::file_type type) {
  std::error_code error;
  if (entry.symlink_status(error).type() != type || error) return false;
  const auto owner = TemporaryNameOwner(entry.path().filename().string(), suffix);
  return owner && !IsRunningOtherProcess(*owner);
}

// The leftovers of one kind in folder (not below it), removed; their paths.
std::vector<std::string> RemoveFromFolder(const fs::path& folder, std::string_view suffix,
                                          fs::file_type type) {
  std::vector<std::string> removed;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!IsLeftover(entry, suffix, type)) continue;
    std::error_code failed;
    fs::remove_all(entry.path(), failed);
    if (!failed) removed.push_back(entry.path().string());
  }
  return removed;
}

// The folders directly below parent.
std::vector<fs::path> Subfolders(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
    std::error_code failed;
    if (entry.symlink_status(failed).type() == fs::file_type::directory) {
      folders.push_back(entry.path());
    }
  }
  return folders;
}

// The folders where ReplaceFile writes besides TempDir: the registry file's, and the
// inboxes and recycle bins of every client.
std::vector<fs::path> ReplacementFolders() {
  std::vector<fs::path> folders = {fs::path(platform::registry::RegistryFilePath()).parent_path()};
  platform::registry::Registry registry(platform::registry::Access::Read);
  if (!registry.OpenKeyReadOnly(MailerClientsKey)) return folders;
  for (const std::string& client : registry.GetKeyNames()) {
    platform::registry::Registry key(platform::registry::Access::Read);
    if (!key.OpenKeyReadOnly(MailerClientsKey + client)) continue;
    const std::string dataDir = key.ReadString("dbdir");
    if (dataDir.empty()) continue;
    for (const fs::path& parent :
         {fs::path(dataDir) / "incoming" / "documents", fs::path(dataDir) / "RecycleBin"}) {
      for (fs::path& folder : Subfolders(parent)) folders.push_back(std::move(folder));
    }
  }
  return folders;
}

bool IsUpperHex(std::string_view text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", as the recycle bin names its files.
bool IsGuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (text[dash] != '-') return false;
  }
  return IsUpperHex(text.substr(0, 8)) && IsUpperHex(text.substr(9, 4)) &&
         IsUpperHex(text.substr(14, 4)) && IsUpperHex(text.substr(19, 4)) &&
         IsUpperHex(text.substr(24));
}

// "<GUID>_<n>.dat", "<GUID>.bin" or "<GUID>.inf".
bool IsEarlierRecycleFile(std::string_view name) {
  if (name.size() < 40 || !IsGuidText(name.substr(0, 36))) return false;
  const std::string_view rest = name.substr(36);
  if (rest == ".bin" || rest == ".inf") return true;
  if (rest.size() < 6 || rest.front() != '_' || !rest.ends_with(".dat")) return false;
  const std::string_view number = rest.substr(1, rest.size() - 5);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> EarlierRecycleFiles(const fs::path& tempDir) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(tempDir, error)) {
    std::error_code failed;
    if (entry.symlink_status(failed).type() == fs::file_type::regular &&
        IsEarlierRecycleFile(entry.path().filename().string())) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

void Append(std::vector<std::string>& to, std::vector<std::string> from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void TKestrixServer::RemoveLeftovers() {
  using platform::files::kTemporaryFileSuffix;
  using platform::service::EventType;
  using platform::service::LogEvent;
  std::vector<std::string> removed =
      RemoveFromFolder(TempDir, kRecycleWorkFolderSuffix, fs::file_type::directory);
  Append(removed, RemoveFromFolder(TempDir, kTemporaryFileSuffix, fs::file_type::regular));
  for (const fs::path& folder : ReplacementFolders()) {
    Append(removed, RemoveFromFolder(folder, kTemporaryFileSuffix, fs::file_type::regular));
  }
  for (const std::string& path : removed) {
    LogEvent(EventType::Information, Definition().Name,
             "Hinterlassene temporäre Datei entfernt: " + path);
  }
  for (const std::string& path : EarlierRecycleFiles(TempDir)) {
    LogEvent(EventType::Warning, Definition().Name,
             "Papierkorbdatei einer früheren Version bleibt in " + TempDir +
                 " (womöglich die einzige Kopie gelöschter Datensätze): " + path);
  }
}

// The message routes: an attachment of a message as Base64 text, found by its content
// id, and a new internal message from the logged-in employee.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::QuotedSQLStr;
using platform::files::FileError;
using platform::files::LiesBelow;

namespace fs = std::filesystem;

namespace {

constexpr const char* kAnswerType = "application/json";
constexpr int kInternalMessage = 20;
constexpr int kEveryone = -1;
// As large as the largest upload the service takes: an attachment beyond it is no message
// attachment that a page or the phone app could show, and its Base64 text alone would
// take a third more again.
constexpr std::size_t kMaxExternalAttachmentBytes = 64 * 1024 * 1024;
// How a refused external file is reported: as the failed copy it would have been.
constexpr const char* kCopying = "Kopieren von";

int NumberParam(const TKestrixRequest& r, const char* name) {
  return platform::text::StrToIntDef(r.Param(name), -1);
}

// ---- where an external attachment may come from ----

// The folder's path after every link that exists, without a separator at its end;
// empty for an empty name.
fs::path RealFolder(const std::string& name) {
  if (name.empty()) return {};
  std::error_code error;
  fs::path real = fs::weakly_canonical(name, error);
  if (error) real = fs::absolute(name, error).lexically_normal();
  return real.has_filename() ? real : real.parent_path();
}

// A file named in a row that any employee can write may lie anywhere but in the places of
// the service itself (its work files, registry and fixed output files, which hold every
// client's rows and passwords), in the kernel's trees, and in the data folder of
// another client. Client folders may nest: a file belongs to the deepest one.
class AttachmentPlaces {
 public:
  AttachmentPlaces(const std::string& ownDataDir, const std::string& tempDir)
      : ownFolder_(RealFolder(ownDataDir)),
        serviceTrees_{RealFolder(tempDir), "/proc", "/sys", "/dev"},
        serviceFolders_{RealFolder(platform::registry::RegistryFilePath()).parent_path(),
                        RealFolder(TKestrixServer::FixedOutputFolder())} {
    platform::registry::Registry registry(platform::registry::Access::Read);
    if (!registry.OpenKeyReadOnly(MailerClientsKey)) return;
    for (const std::string& client : registry.GetKeyNames()) {
      platform::registry::Registry key(platform::registry::Access::Read);
      if (!key.OpenKeyReadOnly(MailerClientsKey + client)) continue;
      const fs::path folder = RealFolder(key.ReadString("dbdir"));
      if (!folder.empty()) clientFolders_.push_back(folder);
    }
  }

  bool Allows(const fs::path& file) const {
    for (const fs::path& tree : serviceTrees_) {
      if (LiesBelow(file, tree)) return false;
    }
    for (const fs::path& folder : serviceFolders_) {
      if (file.parent_path() == folder) return false;
    }
    const fs::path owner = OwningClientFolder(file);
    return owner.empty() || owner == ownFolder_;
  }

  bool InOwnClientFolder(const fs::path& file) const {
    return !ownFolder_.empty() && OwningClientFolder(file) == ownFolder_;
  }

 private:
  // The deepest client folder that holds the file; empty for none.
  fs::path OwningClientFolder(const fs::path& file) const {
    fs::path deepest;
    for (const fs::path& folder : clientFolders_) {
      if (LiesBelow(file, folder) && std::distance(folder.begin(), folder.end()) >
                                         std::distance(deepest.begin(), deepest.end())) {
        deepest = folder;
      }
    }
    return deepest;
  }

  fs::path ownFolder_;
  std::vector<fs::path> serviceTrees_;    // refused with everything below them
  std::vector<fs::path> serviceFolders_;  // refused for the files directly in them
  std::vector<fs::path> clientFolders_;
};

// A service that runs as root could read every file of the machine (/etc/shadow, other
// services' data): outside its client's data folder it reads only what every local user
// may read. Run as a user of its own, its own rights decide.
bool MayReadWithTheServicesRights(const platform::files::RegularFile& file,
                                  const AttachmentPlaces& places) {
  if (::geteuid() != 0 || places.InOwnClientFolder(file.RealPath())) return true;
  return file.EveryoneMayRead();
}

// The external file's bytes, read once. The name is judged before the file is opened
// too, so that a refused place does not tell which of its files exist.
std::string ReadExternalAttachment(const std::string& name, const AttachmentPlaces& places) {
  if (!places.Allows(RealFolder(name))) throw FileError(kCopying, name, EACCES);
  try {
    const platform::files::RegularFile file(name);
    // The same file under another name or by a hard link is still the registry file.
    if (!places.Allows(file.RealPath()) ||
        file.SameFileAs(platform::registry::RegistryFilePath()) ||
        !MayReadWithTheServicesRights(file, places)) {
      throw FileError(kCopying, name, EACCES);
    }
    return file.Read(kMaxExternalAttachmentBytes);
  } catch (const FileError& failure) {
    throw FileError(kCopying, name, failure.code().value());
  }
}

// "callback({"succeed": true, "content": "<Base64>"})", made once at its full size.
std::string ContentAnswer(const std::string& callback, std::string_view bytes) {
  constexpr std::string_view kOpening = "({\"succeed\": true, \"content\": \"";
  constexpr std::string_view kClosing = "\"})";
  std::string answer;
  answer.reserve(callback.size() + kOpening.size() + (bytes.size() + 2) / 3 * 4 + kClosing.size());
  answer.append(callback).append(kOpening);
  platform::text::AppendBase64(answer, bytes);
  answer.append(kClosing);
  return answer;
}

}  // namespace

// The bytes go from the blob or the file straight into the answer: no work file holds a
// copy of them, for other local users to read or for a failed request to leave behind.
void TKestrixServer::GetAttachmentContent(TKestrixRequest& r) {
  platform::db::OpenSQL(r.Query,
                        "SELECT Data, ExternalFile FROM NachrichtenAnhaenge WHERE Mail = " +
                            std::to_string(NumberParam(r, "mid")) +
                            " AND CID = " + QuotedSQLStr("<" + r.Param("cid") + ">"));
  const std::string externalFile = r.Query.FieldByName("ExternalFile").AsString();
  std::string answer;
  if (externalFile.empty()) {
    answer = ContentAnswer(r.Callback, r.Query.FieldByName("Data").ServerText());
  } else {
    answer = ContentAnswer(
        r.Callback, ReadExternalAttachment(externalFile, AttachmentPlaces(r.DataDir, TempDir)));
  }
  r.Response.ContentType = kAnswerType;
  r.Response.ContentText = std::move(answer);
}

void TKestrixServer::SendInternalMessage(TKestrixRequest& r) {
  const int owner = r.Param("Persoenlich") == "true" ? r.UserRecId : kEveryone;
  platform::db::OpenSQL(r.Query, "SELECT Suchbegriff, eMail FROM Mitarbeiter WHERE RecId = " +
                                     std::to_string(r.UserRecId));
  const std::string name = r.Query.FieldByName("Suchbegriff").AsString();
  const std::string address = r.Query.FieldByName("eMail").AsString();
  platform::db::ExecSQL(
      r.Query,
      "INSERT INTO Nachrichten (Nachrichtentyp, Datum, Absender, AbsenderName, Empfaenger, "
      "Betreff, Nachricht, Mitarbeiter) VALUES (" +
          std::to_string(kInternalMessage) + ", NOW(), " + QuotedSQLStr(address) + ", " +
          QuotedSQLStr(name) + ", " + QuotedSQLStr(r.Param("Empfaenger")) + ", " +
          QuotedSQLStr(r.Param("Betreff")) + ", CAST(" + QuotedSQLStr(r.Param("Nachricht")) +
          " AS BLOB), " + std::to_string(owner) + ")");
  r.Response.ContentType = kAnswerType;
  r.Response.ContentText = r.Callback + "({\"succeed\": true, \"mobileid\": " +
                           std::to_string(NumberParam(r, "mobileid")) + "})";
}

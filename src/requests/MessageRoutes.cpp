// The message routes: an attachment of a message as Base64 text, found by its content
// id, and a new internal message from the logged-in employee.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files/Files.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::QuotedSQLStr;

namespace {

constexpr const char* kAnswerType = "application/json";
constexpr int kInternalMessage = 20;
constexpr int kEveryone = -1;

// A fresh GUID's 32 hex digits, without braces and dashes: the attachment's work file.
std::string WorkFileName(const std::string& tempDir) {
  return tempDir + "/" + platform::text::WithoutCharacters(platform::text::NewGuidText(), "{}-");
}

// The work file goes when the route ends, whatever happened.
class WorkFile {
 public:
  explicit WorkFile(std::string path) : path_(std::move(path)) {}
  ~WorkFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

int NumberParam(const TKestrixRequest& r, const char* name) {
  return platform::text::StrToIntDef(r.Param(name), -1);
}

}  // namespace

void TKestrixServer::GetAttachmentContent(TKestrixRequest& r) {
  const WorkFile workFile(WorkFileName(TempDir));
  platform::db::OpenSQL(r.Query,
                        "SELECT Data, ExternalFile FROM NachrichtenAnhaenge WHERE Mail = " +
                            std::to_string(NumberParam(r, "mid")) +
                            " AND CID = " + QuotedSQLStr("<" + r.Param("cid") + ">"));
  const std::string externalFile = r.Query.FieldByName("ExternalFile").AsString();
  if (externalFile.empty()) {
    r.Query.FieldByName("Data").SaveToFile(workFile.Path());
  } else {
    // A file that cannot be copied leaves no work file, and reading it fails below.
    try {
      platform::files::CopyFile(externalFile, workFile.Path(), platform::files::Durability::Cached);
    } catch (const platform::files::FileError&) {
    }
  }
  const std::string content =
      platform::text::WithoutCharacters(FileToBase64(workFile.Path()), "\r\n");
  r.Response.ContentType = kAnswerType;
  r.Response.ContentText = r.Callback + "({\"succeed\": true, \"content\": \"" + content + "\"})";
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

// Record recycling: a record and the rows of its child tables leave the database and
// go, as a recycle-bin entry, into the employee's folder "RecycleBin/<UserRecId>" below
// the client's data folder. An entry is a pair of files named by one GUID:
//   <entry>.bin  a cabinet (MSZIP) of the work files, one result-set stream per saved
//                table, "<guid>_0.dat" for the record, "<guid>_<n>.dat" for child n;
//   <entry>.inf  an INI file: [Dataset] Table, DeleteTime, Number, Description and
//                CreatedDate; [User] Username; [Relations] table=work file;
//                [AdditionalFiles] 0, 1, ... = attachment paths of a message.
// Every recycled key also gets a row in "Synchronisation", whether the record exists or
// not. Nothing is rolled back: each statement takes effect when it runs.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cab/Cabinet.h"
#include "platform/files/Files.h"
#include "platform/ini/IniFile.h"
#include "platform/service/Service.h"
#include "records/DatabaseRelations.h"
#include "service/KestrixServer.h"

namespace fs = std::filesystem;

using platform::db::ExecSQL;
using platform::db::FieldType;
using platform::db::OpenSQL;
using platform::db::Query;
using platform::db::QuotedSQLStr;
using platform::text::StrToIntDef;
using platform::text::TDateTime;

namespace {

constexpr const char* kMessages = "Nachrichten";

// The result sets saved so far: table i was saved to file i.
struct SavedResults {
  std::vector<std::string> Tables;
  std::vector<std::string> Files;
};

// What the entry's description file says beside the saved tables.
struct EntryFacts {
  std::string TableName;
  std::string KeyValue;
  std::string UserName;
  std::string Description;
  std::optional<TDateTime> CreatedDate;
  std::vector<std::string> Attachments;
};

// A fresh GUID without braces, as the entry and its work files are named.
std::string GuidText() {
  const std::string braced = platform::text::NewGuidText();
  return braced.substr(1, braced.size() - 2);
}

std::string WorkFilePath(const std::string& tempDir, std::size_t number) {
  return tempDir + "/" + GuidText() + "_" + std::to_string(number) + ".dat";
}

// ---- the database side ----

std::string UserNameOf(Query& query, int userRecId) {
  OpenSQL(query, "SELECT Anmeldename FROM Mitarbeiter WHERE RecId = " + std::to_string(userRecId));
  return query.FieldByName("Anmeldename").AsString();
}

void WriteDeletionRow(Query& query, const std::string& tableName, const std::string& keyValue) {
  const std::string now = platform::db::DateTimeToAnsiStr(platform::text::Now(), true);
  ExecSQL(query, "INSERT INTO Synchronisation (Datensatz, Datentyp, Loeschdatum) VALUES (" +
                     QuotedSQLStr(keyValue) + ", " + QuotedSQLStr(tableName) + ", " +
                     QuotedSQLStr(now) + ")");
}

// The external files of a message's attachments; the files themselves stay where they are.
std::vector<std::string> AttachmentFiles(Query& query, const std::string& keyValue) {
  OpenSQL(query, "SELECT ExternalFile FROM NachrichtenAnhaenge WHERE Mail = " +
                     std::to_string(StrToIntDef(keyValue, 0)) + " AND ExternalFile <> ''");
  std::vector<std::string> files;
  for (; !query.Eof(); query.Next()) files.push_back(query.FieldByName("ExternalFile").AsString());
  return files;
}

// The open result set into a work file, listed as saved once the file is there.
void SaveResult(Query& query, const std::string& path, const std::string& tableName,
                SavedResults& saved) {
  std::ostringstream stream;
  query.SaveToStream(stream);
  // In one step, so that a failed save leaves no half work file behind.
  platform::files::ReplaceFile(path, stream.view(), platform::files::Durability::Cached,
                               platform::files::Readers::Owner);
  if (platform::files::FileExists(path)) {
    saved.Tables.push_back(tableName);
    saved.Files.push_back(path);
  }
}

// The description field's value and the creation date, from the record's first row.
void ReadRecordFacts(Query& query, const std::string& descriptionField, EntryFacts& facts) {
  const auto* description =
      platform::text::Trim(descriptionField).empty() ? nullptr : query.FindField(descriptionField);
  if (description) facts.Description = description->AsString();
  if (const auto* field = query.FindField("SynchNew")) facts.CreatedDate = field->AsDateTime();
}

// A child field of the 32-bit integer type holds the parent's key number alone; any
// other holds the prefix and the key value as text.
std::string ChildValue(Query& query, const std::string& child, const std::string& childField,
                       const std::string& prefix, const std::string& keyValue) {
  OpenSQL(query, "SELECT " + childField + " FROM " + child + " WHERE true = false");
  if (query.Fields(0).DataType() == FieldType::ftInteger) {
    return std::to_string(StrToIntDef(keyValue, -1));
  }
  return QuotedSQLStr(prefix + keyValue);
}

// Saves and deletes the child's rows. A child that fails (a table or field this
// database lacks, say) is passed over and stays as it is.
void RecycleChild(Query& query, const TZelmDatabaseRelations& relations,
                  const std::string& tableName, const std::string& child,
                  const std::string& keyValue, const std::string& workFile, SavedResults& saved) {
  const std::string childField = relations.GetRelationField(tableName, child);
  const std::string prefix = relations.GetRelationPrefix(tableName, child);
  try {
    const std::string where =
        " WHERE " + childField + " = " + ChildValue(query, child, childField, prefix, keyValue);
    OpenSQL(query, "SELECT * FROM " + child + where);
    if (query.RecordCount() > 0) SaveResult(query, workFile, child, saved);
    ExecSQL(query, "DELETE FROM " + child + where);
  } catch (const std::exception&) {
  }
}

// ---- the entry's files ----

// The cabinet of the saved work files; its entry name, or none when no archive came of it.
std::optional<std::string> PackEntry(const std::string& tempDir, const SavedResults& saved) {
  platform::cab::CabFile cabinet;
  for (const std::string& file : saved.Files) {
    if (platform::files::FileExists(file)) cabinet.AddFile(file);
  }
  const std::string entryName = GuidText();
  const std::string archive = tempDir + "/" + entryName + ".bin";
  cabinet.Compress(archive, platform::files::Readers::Owner);
  if (!platform::files::FileExists(archive)) return std::nullopt;
  return entryName;
}

void DescribeEntry(const std::string& path, const EntryFacts& facts, const SavedResults& saved) {
  platform::ini::IniFile ini(path, platform::files::Readers::Owner);
  ini.WriteString("Dataset", "Table", facts.TableName);
  ini.WriteDateTime("Dataset", "DeleteTime", platform::text::Now());
  ini.WriteString("Dataset", "Number", facts.KeyValue);
  ini.WriteString("Dataset", "Description", facts.Description);
  ini.WriteString("User", "Username", facts.UserName);
  if (facts.CreatedDate) ini.WriteDateTime("Dataset", "CreatedDate", *facts.CreatedDate);
  for (std::size_t i = 0; i < saved.Files.size(); ++i) {
    ini.WriteString("Relations", saved.Tables[i], fs::path(saved.Files[i]).filename().string());
  }
  for (std::size_t i = 0; i < facts.Attachments.size(); ++i) {
    ini.WriteString("AdditionalFiles", std::to_string(i), facts.Attachments[i]);
  }
  ini.UpdateFile();
}

void RemoveFiles(const std::vector<std::string>& files) {
  std::error_code ignored;
  for (const std::string& file : files) fs::remove(file, ignored);
}

// Copies the pair into the employee's folder, on the disk before the pair leaves TempDir.
// When that fails the pair in TempDir is the only copy of the entry: it stays there, no
// half of it stays in the folder, and the event log says where it is.
bool PlaceEntry(const std::string& tempDir, const std::string& entryName, const fs::path& folder,
                const std::string& eventSource) {
  using platform::files::CopyFile;
  using platform::files::Durability;
  using platform::files::Readers;
  const std::string archive = tempDir + "/" + entryName + ".bin";
  const std::string description = tempDir + "/" + entryName + ".inf";
  const fs::path placedArchive = folder / (entryName + ".bin");
  try {
    platform::files::CreateFolders(folder);
    CopyFile(archive, placedArchive, Durability::Synced, Readers::Group);
    CopyFile(description, folder / (entryName + ".inf"), Durability::Synced, Readers::Group);
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove(placedArchive, ignored);
    platform::service::LogEvent(
        platform::service::EventType::Error, eventSource,
        "Papierkorbeintrag " + entryName + " bleibt in " + tempDir + ": " + error.what());
    return false;
  }
  RemoveFiles({archive, description});
  return true;
}

}  // namespace

void TKestrixServer::RecycleRecord(const std::string& dataDir, int userRecId, Query& query,
                                   const std::string& tableName, const std::string& keyValue,
                                   const std::string& descriptionField) {
  const TZelmDatabaseRelations relations;
  EntryFacts facts;
  facts.TableName = tableName;
  facts.KeyValue = keyValue;
  SavedResults saved;

  facts.UserName = UserNameOf(query, userRecId);
  WriteDeletionRow(query, tableName, keyValue);
  if (tableName == kMessages) facts.Attachments = AttachmentFiles(query, keyValue);

  // The record itself.
  const std::string keyField = relations.GetKeyField(tableName);
  const std::string value = platform::text::SameText(keyField, "RecId")
                                ? std::to_string(StrToIntDef(keyValue, -1))
                                : QuotedSQLStr(keyValue);
  const std::string where = " WHERE " + keyField + " = " + value;
  OpenSQL(query, "SELECT * FROM " + tableName + where);
  if (query.RecordCount() == 0) return;
  ReadRecordFacts(query, descriptionField, facts);
  SaveResult(query, WorkFilePath(TempDir, 0), tableName, saved);
  ExecSQL(query, "DELETE FROM " + tableName + where);

  // From here on the work files hold the only copy of the deleted rows until the entry
  // is in the employee's folder, so they stay in TempDir until then.
  platform::text::StringList children;
  relations.GetChildTables(tableName, children);
  for (std::size_t i = 0; i < children.Count(); ++i) {
    const std::string& child = children.Items[i];
    if (platform::text::SameText(child, tableName)) continue;
    RecycleChild(query, relations, tableName, child, keyValue, WorkFilePath(TempDir, i + 1), saved);
  }

  const std::optional<std::string> entryName = PackEntry(TempDir, saved);
  if (!entryName) return;
  DescribeEntry(TempDir + "/" + *entryName + ".inf", facts, saved);
  const fs::path folder = fs::path(dataDir) / "RecycleBin" / std::to_string(userRecId);
  if (PlaceEntry(TempDir, *entryName, folder, Definition().Name)) RemoveFiles(saved.Files);
}

// Record recycling: a record and the rows of its child tables leave the database and
// go, as a recycle-bin entry, into the employee's folder "RecycleBin/<UserRecId>" below
// the client's data folder. An entry is a pair of files named by one GUID:
//   <entry>.bin  a cabinet (MSZIP) of the work files, one result-set stream per saved
//                table, "<guid>_0.dat" for the record, "<guid>_<n>.dat" for child n;
//   <entry>.inf  an INI file: [Dataset] Table, DeleteTime, Number, Description and
//                CreatedDate; [User] Username; [Relations] table=work file;
//                [AdditionalFiles] 0, 1, ... = attachment paths of a message.
// Every recycled key also gets a row in "Synchronisation", whether the record exists or
// not.
//
// No row may leave the database without its entry, whatever fails and even when the
// process dies. So one recycling is one transaction of the request's session: the rows
// are read with a locking read, which keeps other sessions from changing or deleting
// them (and, under InnoDB's REPEATABLE READ, from adding matching rows) until the end;
// the entry is built and placed on the disk; only then are exactly the rows that were
// saved deleted, and the transaction committed. A failure before the commit rolls
// everything back, and a process that dies before it leaves the rows where they were (a
// death after the placing leaves an entry of rows that are still there, which restores
// nothing twice that was lost). Nothing in TEMP is ever the only copy of a row: the work
// folder goes when the recycling ends, and the next start removes one that a dead
// process left.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cab/Cabinet.h"
#include "platform/files/Files.h"
#include "platform/ini/IniFile.h"
#include "records/DatabaseRelations.h"
#include "service/KestrixServer.h"

namespace fs = std::filesystem;

using platform::db::DbError;
using platform::db::ExecSQL;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::OpenSQL;
using platform::db::Query;
using platform::db::QuotedSQLStr;
using platform::text::StrToIntDef;
using platform::text::TDateTime;

namespace {

constexpr const char* kMessages = "Nachrichten";
// The ERP's key column: the rows that were saved are deleted by it, and by it alone.
constexpr const char* kRowKeyField = "RecId";
// Keys per DELETE statement: one round trip for the usual few rows, and a statement of
// some kilobytes at most for a record with thousands.
constexpr std::size_t kKeysPerDelete = 1000;
constexpr int kWorkFolderNameAttempts = 100;

// One result set saved to a work file, and the statements that delete exactly its rows.
struct SavedResult {
  std::string Table;
  std::string File;
  std::vector<std::string> Deletions;
  std::int64_t Rows = 0;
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

// The folder in TEMP where one recycling builds its entry, the service user's alone,
// removed with everything in it when the recycling ends. Its name tells the process that
// made it ("<prefix><pid>-<n>.recycle"), so that the next start can remove what a process
// that died left (TKestrixServer::RemoveLeftovers).
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& tempDir) {
    for (int attempt = 0; attempt < kWorkFolderNameAttempts; ++attempt) {
      path_ = tempDir + "/" + platform::files::TemporaryName(kRecycleWorkFolderSuffix);
      if (::mkdir(path_.c_str(), 0700) == 0) return;
      if (errno != EEXIST) break;
    }
    throw platform::files::FileError("Anlegen von", path_, errno);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  std::string WorkFile(std::size_t number) const {
    return path_ + "/" + GuidText() + "_" + std::to_string(number) + ".dat";
  }
  std::string EntryFile(const std::string& entryName, const char* extension) const {
    return path_ + "/" + entryName + extension;
  }

 private:
  std::string path_;
};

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

// The rows of the table that the condition selects, read and locked until the end of the
// recycling's transaction.
void OpenLocked(Query& query, const std::string& table, const std::string& where) {
  OpenSQL(query, "SELECT * FROM " + table + where + " FOR UPDATE");
}

// The external files of a message's attachments; the files themselves stay where they are.
std::vector<std::string> AttachmentFiles(Query& query, const std::string& keyValue) {
  OpenLocked(
      query, "NachrichtenAnhaenge",
      " WHERE Mail = " + std::to_string(StrToIntDef(keyValue, 0)) + " AND ExternalFile <> ''");
  std::vector<std::string> files;
  for (; !query.Eof(); query.Next()) files.push_back(query.FieldByName("ExternalFile").AsString());
  return files;
}

bool IsIntegerType(FieldType type) {
  return type == FieldType::ftInteger || type == FieldType::ftAutoInc ||
         type == FieldType::ftSmallint || type == FieldType::ftLargeint;
}

// The key values of the open result's rows as SQL, or none when a row has no key.
std::optional<std::vector<std::string>> RowKeys(Query& query, Field& key) {
  std::vector<std::string> keys;
  const bool integer = IsIntegerType(key.DataType());
  for (query.First(); !query.Eof(); query.Next()) {
    if (key.IsNull()) return std::nullopt;
    const std::string value(key.ServerText());
    keys.push_back(integer ? value : QuotedSQLStr(value));
  }
  return keys;
}

// Statements that delete the open result's rows and no other: by their RecId. A table
// without one (or with a row without one) deletes by the condition that selected them,
// which the locking read keeps to these rows; DeleteSaved checks the count either way.
std::vector<std::string> DeletionsOf(Query& query, const std::string& table,
                                     const std::string& where) {
  Field* key = query.FindField(kRowKeyField);
  const std::optional<std::vector<std::string>> keys =
      key ? RowKeys(query, *key) : std::optional<std::vector<std::string>>();
  if (!keys) return {"DELETE FROM " + table + where};
  std::vector<std::string> deletions;
  for (std::size_t first = 0; first < keys->size(); first += kKeysPerDelete) {
    std::string list;
    for (std::size_t i = first; i < keys->size() && i < first + kKeysPerDelete; ++i) {
      if (!list.empty()) list += ", ";
      list += (*keys)[i];
    }
    deletions.push_back("DELETE FROM " + table + " WHERE " + kRowKeyField + " IN (" + list + ")");
  }
  return deletions;
}

// The open result set into a work file, listed as saved with the statements that delete
// its rows.
void SaveResult(Query& query, const std::string& path, const std::string& tableName,
                const std::string& where, std::vector<SavedResult>& saved) {
  std::ostringstream stream;
  query.SaveToStream(stream);
  platform::files::ReplaceFile(path, stream.view(), platform::files::Durability::Cached,
                               platform::files::Readers::Owner);
  saved.push_back({tableName, path, {}, query.RecordCount()});
  saved.back().Deletions = DeletionsOf(query, tableName, where);
}

// Deleting more or fewer rows than were saved: the rows changed beneath the lock.
class DeletionMismatch : public DbError {
 public:
  using DbError::DbError;
};

// Deletes the saved rows of one table, all of them or, when a statement fails, none.
// Deleting another number of rows than were saved raises DeletionMismatch.
void DeleteSaved(Query& query, const SavedResult& result) {
  // One statement is all or nothing by itself; more need a savepoint to be so.
  const bool severalStatements = result.Deletions.size() > 1;
  if (severalStatements) ExecSQL(query, "SAVEPOINT RecycledTable");
  std::int64_t deleted = 0;
  try {
    for (const std::string& statement : result.Deletions) {
      ExecSQL(query, statement);
      deleted += query.RowsAffected();
    }
  } catch (const DbError&) {
    if (severalStatements) ExecSQL(query, "ROLLBACK TO SAVEPOINT RecycledTable");
    throw;
  }
  if (deleted != result.Rows) {
    throw DeletionMismatch(result.Table + ": " + std::to_string(deleted) + " Zeilen gelöscht, " +
                           std::to_string(result.Rows) + " gesichert");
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

// Saves the child's rows. A child that fails (a table or field this database lacks, say)
// is passed over and stays as it is; false then.
bool SaveChild(Query& query, const TZelmDatabaseRelations& relations, const std::string& tableName,
               const std::string& child, const std::string& keyValue, const std::string& workFile,
               std::vector<SavedResult>& saved) {
  const std::string childField = relations.GetRelationField(tableName, child);
  const std::string prefix = relations.GetRelationPrefix(tableName, child);
  try {
    const std::string where =
        " WHERE " + childField + " = " + ChildValue(query, child, childField, prefix, keyValue);
    OpenLocked(query, child, where);
    if (query.RecordCount() > 0) SaveResult(query, workFile, child, where, saved);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A statement that failed may have cost the whole transaction (a deadlock rolls it back on
// the server); what ran after it then took effect at once. Raises when that happened.
void CheckStillInTransaction(Query& query) {
  OpenSQL(query, "SELECT @@in_transaction AS Open");
  if (query.FieldByName("Open").AsInteger() == 0) {
    throw DbError("Die Transaktion wurde vom Datenbankserver abgebrochen");
  }
}

// ---- the entry's files ----

// The cabinet of the saved work files, named by the entry's name.
void PackEntry(const std::string& archive, const std::vector<SavedResult>& saved) {
  platform::cab::CabFile cabinet;
  for (const SavedResult& result : saved) cabinet.AddFile(result.File);
  cabinet.Compress(archive, platform::files::Readers::Owner);
}

void DescribeEntry(const std::string& path, const EntryFacts& facts,
                   const std::vector<SavedResult>& saved) {
  platform::ini::IniFile ini(path, platform::files::Readers::Owner);
  ini.WriteString("Dataset", "Table", facts.TableName);
  ini.WriteDateTime("Dataset", "DeleteTime", platform::text::Now());
  ini.WriteString("Dataset", "Number", facts.KeyValue);
  ini.WriteString("Dataset", "Description", facts.Description);
  ini.WriteString("User", "Username", facts.UserName);
  if (facts.CreatedDate) ini.WriteDateTime("Dataset", "CreatedDate", *facts.CreatedDate);
  for (const SavedResult& result : saved) {
    ini.WriteString("Relations", result.Table, fs::path(result.File).filename().string());
  }
  for (std::size_t i = 0; i < facts.Attachments.size(); ++i) {
    ini.WriteString("AdditionalFiles", std::to_string(i), facts.Attachments[i]);
  }
  ini.UpdateFile();
}

// The pair in the employee's folder, each file on the disk before the rows may go; the
// pair leaves again when the recycling fails before its commit is sent, so that a
// failure leaves no entry beside the rows it kept. No half of a pair stays there.
class PlacedEntry {
 public:
  PlacedEntry(const WorkFolder& work, const std::string& entryName, const fs::path& folder)
      : archive_(folder / (entryName + ".bin")), description_(folder / (entryName + ".inf")) {
    using platform::files::CopyFile;
    using platform::files::Durability;
    using platform::files::Readers;
    try {
      platform::files::CreateFolders(folder);
      CopyFile(work.EntryFile(entryName, ".bin"), archive_, Durability::Synced, Readers::Group);
      CopyFile(work.EntryFile(entryName, ".inf"), description_, Durability::Synced, Readers::Group);
    } catch (const std::exception&) {
      Remove();
      throw;
    }
  }
  ~PlacedEntry() {
    if (!kept_) Remove();
  }
  PlacedEntry(const PlacedEntry&) = delete;
  PlacedEntry& operator=(const PlacedEntry&) = delete;

  // From the commit on the entry stays, whatever the commit's outcome: a connection lost
  // while committing may have committed.
  void Keep() { kept_ = true; }

 private:
  void Remove() {
    std::error_code ignored;
    fs::remove(description_, ignored);
    fs::remove(archive_, ignored);
  }

  fs::path archive_;
  fs::path description_;
  bool kept_ = false;
};

}  // namespace

void TKestrixServer::RecycleRecord(const std::string& dataDir, int userRecId, Query& query,
                                   const std::string& tableName, const std::string& keyValue,
                                   const std::string& descriptionField) {
  const TZelmDatabaseRelations relations;
  EntryFacts facts;
  facts.TableName = tableName;
  facts.KeyValue = keyValue;
  std::vector<SavedResult> saved;

  platform::db::Transaction transaction(query.GetDatabase());
  facts.UserName = UserNameOf(query, userRecId);
  WriteDeletionRow(query, tableName, keyValue);
  if (tableName == kMessages) facts.Attachments = AttachmentFiles(query, keyValue);

  // The record itself.
  const std::string keyField = relations.GetKeyField(tableName);
  const std::string value = platform::text::SameText(keyField, "RecId")
                                ? std::to_string(StrToIntDef(keyValue, -1))
                                : QuotedSQLStr(keyValue);
  const std::string where = " WHERE " + keyField + " = " + value;
  OpenLocked(query, tableName, where);
  if (query.RecordCount() == 0) {
    transaction.Commit();
    return;
  }
  ReadRecordFacts(query, descriptionField, facts);
  const WorkFolder work(TempDir);
  SaveResult(query, work.WorkFile(0), tableName, where, saved);

  platform::text::StringList children;
  relations.GetChildTables(tableName, children);
  bool allChildrenRead = true;
  for (std::size_t i = 0; i < children.Count(); ++i) {
    const std::string& child = children.Items[i];
    if (platform::text::SameText(child, tableName)) continue;
    allChildrenRead &=
        SaveChild(query, relations, tableName, child, keyValue, work.WorkFile(i + 1), saved);
  }
  if (!allChildrenRead) CheckStillInTransaction(query);

  const std::string entryName = GuidText();
  PackEntry(work.EntryFile(entryName, ".bin"), saved);
  DescribeEntry(work.EntryFile(entryName, ".inf"), facts, saved);
  PlacedEntry placed(work, entryName, fs::path(dataDir) / "RecycleBin" / std::to_string(userRecId));

  // The entry is on the disk: now, and only now, the rows may go.
  DeleteSaved(query, saved.front());
  bool allChildrenDeleted = true;
  for (std::size_t i = 1; i < saved.size(); ++i) {
    // A child whose rows cannot be deleted (a trigger refuses, say) stays, and is in the
    // entry as well.
    try {
      DeleteSaved(query, saved[i]);
    } catch (const DeletionMismatch&) {
      throw;
    } catch (const DbError&) {
      allChildrenDeleted = false;
    }
  }
  if (!allChildrenDeleted) CheckStillInTransaction(query);
  placed.Keep();
  transaction.Commit();
}

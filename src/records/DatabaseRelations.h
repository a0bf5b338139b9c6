// How the ERP's tables hang together: for each listed table its key field and the
// child tables whose rows belong to one of its records, with the child field that
// refers to the parent and the text put before the parent's key value in that field.
// Every name here is used in SQL texts exactly as written.
#pragma once

#include <string>
#include <vector>

#include "platform/text/Text.h"

// One table with its relations, or one relation (then Name is the child table,
// KeyField the child field that refers to the parent, Prefix what precedes the
// parent's key value there, and the other texts stay empty).
struct TZelmDatabaseRelationEntry {
  std::string Name;
  std::string KeyField;
  std::string Prefix;
  std::vector<TZelmDatabaseRelationEntry> Relations;
  std::string RecordType;
  std::string IdField;
  std::string DisplayFields;
};

class TZelmDatabaseRelations {
 public:
  // The full table of the ERP's relations.
  TZelmDatabaseRelations();

  std::vector<TZelmDatabaseRelationEntry> Entries;

  // Appends a table (a name already present is added again); its position in Entries.
  int AddTable(const std::string& tableName, const std::string& keyField);
  // A position behind the last table is ignored; a negative one raises std::out_of_range.
  void AddRelation(int position, const std::string& childTable, const std::string& childField,
                   const std::string& prefix);
  // Both raise std::out_of_range for a position outside Entries.
  void SetRecordType(int position, const std::string& recordType, const std::string& idField);
  void SetDisplayFields(int position, const std::string& displayFields);

  // Lookups: names compare without regard to case and the first listed table decides.
  // "RecId" for a table that is not listed.
  std::string GetKeyField(const std::string& tableName) const;
  // The child tables in their listed order; the list is emptied first.
  void GetChildTables(const std::string& tableName, platform::text::StringList& list) const;
  // Empty text when the table is not listed or does not relate to the child.
  std::string GetRelationField(const std::string& tableName, const std::string& childTable) const;
  std::string GetRelationPrefix(const std::string& tableName, const std::string& childTable) const;

 private:
  const TZelmDatabaseRelationEntry* FindTable(const std::string& tableName) const;
  const TZelmDatabaseRelationEntry* FindRelation(const std::string& tableName,
                                                 const std::string& childTable) const;
  TZelmDatabaseRelationEntry& EntryAt(int position);
};

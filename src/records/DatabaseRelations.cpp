// The relation table of the ERP and its lookups.
#include "records/DatabaseRelations.h"

#include <initializer_list>
#include <stdexcept>

namespace {

using platform::text::SameText;

// One child table of a parent: the child field that holds the parent's key, and the text put
// before that key in it. An empty Prefix means the key value stands alone.
struct RelationRow {
  const char* ChildTable;
  const char* ChildField;
  const char* Prefix;
};

// One parent table, as the constructor feeds it to AddTable, SetRecordType, SetDisplayFields and
// AddRelation. An empty IdField or relation list is stored as given.
struct TableRow {
  const char* Name;
  const char* KeyField;
  const char* RecordType;
  const char* IdField;
  const char* DisplayFields;
  std::initializer_list<RelationRow> Relations;
};

// The display fields shared by the person-like tables, Kunden through Kontakte.
constexpr const char* kPersonFields = "Anrede,Firma,Vorname,Name,Adresse,PLZ,Ort,Land";

// The ERP's tables in lookup order. Prefixes of the form "Kunde: " keep their blank;
// contact persons of a representative carry "VT-", all its other children "VE-".
const std::initializer_list<TableRow> kTables = {
    {"Kunden",
     "Kundennummer",
     "Kunde",
     "",
     kPersonFields,
     {{"Ansprechpartner", "Empfaenger", "KD-"},
      {"Stichwoerter", "Empfaenger", "KD-"},
      {"Rabattfaktoren", "Nummer", "KD-"},
      {"Rueckstaende", "Nummer", "KD-"},
      {"Dauersonderpreise", "Empfaenger", "KD-"},
      {"Kundenartikel", "Kunde", ""},
      {"Kontaktverlauf", "Empfaenger", "KD-"},
      {"Projektzuordnungen", "Datensatz", "Kunde: "},
      {"Lieferanschriften", "Empfaenger", "KD-"}}},
    {"Vertreter",
     "Nummer",
     "Vertreter",
     "",
     kPersonFields,
     {{"Ansprechpartner", "Empfaenger", "VT-"},
      {"Stichwoerter", "Empfaenger", "VE-"},
      {"Rabattfaktoren", "Nummer", "VE-"},
      {"Rueckstaende", "Nummer", "VE-"},
      {"Dauersonderprovisionen", "Vertreter", ""},
      {"Kontaktverlauf", "Empfaenger", "VE-"},
      {"Projektzuordnungen", "Datensatz", "Vertreter: "}}},
    {"Mitarbeiter",
     "Nummer",
     "Mitarbeiter",
     "",
     kPersonFields,
     {{"Ansprechpartner", "Empfaenger", "MA-"},
      {"Stichwoerter", "Empfaenger", "MA-"},
      {"Rabattfaktoren", "Nummer", "MA-"},
      {"Rueckstaende", "Nummer", "MA-"},
      {"Kontaktverlauf", "Empfaenger", "MA-"},
      {"Projektzuordnungen", "Datensatz", "Mitarbeiter: "}}},
    {"Lieferanten",
     "Nummer",
     "Lieferant",
     "",
     kPersonFields,
     {{"Ansprechpartner", "Empfaenger", "LF-"},
      {"Stichwoerter", "Empfaenger", "LF-"},
      {"Rabattfaktoren", "Nummer", "LF-"},
      {"Rueckstaende", "Nummer", "LF-"},
      {"Dauersonderpreise", "Empfaenger", "LF-"},
      {"Kontaktverlauf", "Empfaenger", "LF-"},
      {"Projektzuordnungen", "Datensatz", "Lieferant: "},
      {"Artikellieferanten", "Lieferantennummer", ""}}},
    {"Interessenten",
     "Nummer",
     "Interessent",
     "",
     kPersonFields,
     {{"Ansprechpartner", "Empfaenger", "IN-"},
      {"Stichwoerter", "Empfaenger", "IN-"},
      {"Rabattfaktoren", "Nummer", "IN-"},
      {"Rueckstaende", "Nummer", "IN-"},
      {"Dauersonderpreise", "Empfaenger", "IN-"},
      {"Kontaktverlauf", "Empfaenger", "IN-"},
      {"Projektzuordnungen", "Datensatz", "Interessent: "}}},
    // Contacts share the keyword prefix of the prospects.
    {"Kontakte", "Nummer", "Kontakt", "", kPersonFields, {{"Stichwoerter", "Empfaenger", "IN-"}}},
    {"Vorgaenge",
     "Nummer",
     "Vorgang",
     "",
     "Typ,Nummer,Firma,Name,Vorname,Adresse,PLZ,Ort,Land",
     {{"Vorgangdetails", "Auftrag", ""},
      {"Druckseiten", "VorgangId", ""},
      {"Projektzuordnungen", "Datensatz", "Vorgang: "},
      {"Stueckmengen", "Vorgang", ""},
      {"Lieferstuecklisten", "Auftrag", ""},
      {"Rueckstaende", "Vorgang", ""},
      {"Abschlaege", "Schlussrechnung", ""}}},
    {"Artikel",
     "Artikelnummer",
     "Artikel",
     "",
     "Artikelart,Suchbegriff,Kurzbezeichnung",
     {{"Artikellieferanten", "Artikelnummer", ""},
      {"Artikelkombinationen", "Artikelnummer", ""},
      {"Staffelpreise", "Artikel", ""},
      {"Stuecklisten", "Stueckliste", ""},
      {"OEMNummern", "Artikel", ""},
      {"Seriennummern", "Artikelnummer", ""},
      {"Chargennummern", "Artikelnummer", ""},
      {"Projektzuordnungen", "Datensatz", "Artikel: "},
      {"Mengeneinheiten", "Artikel", ""},
      {"Zubehoerartikel", "Artikelnummer", ""},
      {"Varianten", "Hauptartikel", ""}}},
    {"Termine", "Key", "Termin", "", "Betreff", {}},
    {"Aufgaben",
     "RecId",
     "Aufgabe",
     "",
     "Titel",
     {{"Projektzuordnungen", "Datensatz", "Aufgabe: "}}},
    {"Notizen", "RecId", "Notiz", "", "Titel", {{"Projektzuordnungen", "Datensatz", "Notiz: "}}},
    {"Dokumente", "RecId", "Dokument", "", "Dateiname,Dateibeschreibung", {}},
    {"Wiedervorlage", "RecId", "Wiedervorlage", "", "Element", {}},
    {"Nachrichten",
     "RecId",
     "Nachricht",
     "",
     "Absender,Betreff",
     {{"NachrichtenAnhaenge", "Mail", ""}, {"Projektzuordnungen", "Datensatz", "Nachricht: "}}},
    {"Vorgangdetails", "RecId", "Vorgang", "Auftrag", "Artikelart,Artikel", {}},
    {"Ansprechpartner", "RecId", "Ansprechpartner", "RecId", "Name,Vorname", {}},
    {"Kontoauszuege",
     "RecId",
     "Kontoauszuege",
     "RecId",
     "Verwendungszweck",
     {{"KontoauszugBuchungen", "KontoauszugId", ""}}},
    {"Geraete", "Nummer", "Gerät", "", "Suchbegriff", {}},
    {"Geraetetypen", "Nummer", "Gerätetyp", "", "Suchbegriff", {{"Geraetebauteile", "Geraet", ""}}},
    {"Konten", "Kontonummer", "Konto", "", "Bezeichnung", {}},
    {"Projekte", "Nummer", "Projekt", "", "Projekt", {}},
    {"Lieferanschriften",
     "RecId",
     "Lieferanschriften",
     "",
     "Firma,Name,Vorname,Adresse,PLZ,Ort",
     {}},
};

// Raises std::out_of_range with the position in its message, for EntryAt and for negative
// positions given to AddRelation.
[[noreturn]] void RaiseListIndexError(int position) {
  throw std::out_of_range("Listenindex außerhalb des gültigen Bereichs (" +
                          std::to_string(position) + ")");
}

}  // namespace

// Entries follow kTables row for row, so FindTable meets the tables in that order. Each row's
// calls use the position AddTable has just returned, which is always the last valid index. So
// SetRecordType and SetDisplayFields cannot throw here, and AddRelation drops no relation.
TZelmDatabaseRelations::TZelmDatabaseRelations() {
  for (const TableRow& table : kTables) {
    const int position = AddTable(table.Name, table.KeyField);
    SetRecordType(position, table.RecordType, table.IdField);
    SetDisplayFields(position, table.DisplayFields);
    for (const RelationRow& relation : table.Relations) {
      AddRelation(position, relation.ChildTable, relation.ChildField, relation.Prefix);
    }
  }
}

// There is no check for an existing name: a second table of the same name is stored but never
// found, since FindTable stops at the first. Appending may move the vector's storage, so pointers
// from FindTable or FindRelation taken before then no longer hold.
int TZelmDatabaseRelations::AddTable(const std::string& tableName, const std::string& keyField) {
  TZelmDatabaseRelationEntry& entry = Entries.emplace_back();
  entry.Name = tableName;
  entry.KeyField = keyField;
  return static_cast<int>(Entries.size()) - 1;
}

void TZelmDatabaseRelations::AddRelation(int position, const std::string& childTable,
                                         const std::string& childField, const std::string& prefix) {
  // A negative position raises; one at or past the end returns with nothing changed. With two
  // tables, AddRelation(-1, ...) throws and AddRelation(2, ...) does nothing.
  if (position < 0) RaiseListIndexError(position);
  if (static_cast<std::size_t>(position) >= Entries.size()) return;
  // The relation is an entry of its own, filled only in Name, KeyField and Prefix; its Relations,
  // RecordType, IdField and DisplayFields stay empty.
  TZelmDatabaseRelationEntry& relation = Entries[position].Relations.emplace_back();
  relation.Name = childTable;
  relation.KeyField = childField;
  relation.Prefix = prefix;
}

void TZelmDatabaseRelations::SetRecordType(int position, const std::string& recordType,
                                           const std::string& idField) {
  // EntryAt checks the position before anything is written, so an invalid position leaves every
  // entry unchanged.
  TZelmDatabaseRelationEntry& entry = EntryAt(position);
  entry.RecordType = recordType;
  entry.IdField = idField;
}

void TZelmDatabaseRelations::SetDisplayFields(int position, const std::string& displayFields) {
  EntryAt(position).DisplayFields = displayFields;
}

// Example: GetKeyField("kunden") gives "Kundennummer", since names compare without case.
// GetKeyField("Aufgaben") gives "RecId" from its row, and an unlisted name gives "RecId" too, so
// the two cases look the same to the caller.
std::string TZelmDatabaseRelations::GetKeyField(const std::string& tableName) const {
  const TZelmDatabaseRelationEntry* table = FindTable(tableName);
  return table ? table->KeyField : "RecId";
}

void TZelmDatabaseRelations::GetChildTables(const std::string& tableName,
                                            platform::text::StringList& list) const {
  // The list is cleared first, so an unlisted table leaves it empty rather than holding what the
  // caller put in it.
  list.Clear();
  const TZelmDatabaseRelationEntry* table = FindTable(tableName);
  if (!table) return;
  // Example: "Kontakte" yields only "Stichwoerter"; "Termine" yields nothing.
  for (const TZelmDatabaseRelationEntry& relation : table->Relations) list.Add(relation.Name);
}

std::string TZelmDatabaseRelations::GetRelationField(const std::string& tableName,
                                                     const std::string& childTable) const {
  // Example: ("Kunden", "Ansprechpartner") gives "Empfaenger". The reverse pair gives empty text,
  // because relations are looked up only under the parent.
  const TZelmDatabaseRelationEntry* relation = FindRelation(tableName, childTable);
  return relation ? relation->KeyField : "";
}

std::string TZelmDatabaseRelations::GetRelationPrefix(const std::string& tableName,
                                                      const std::string& childTable) const {
  // Example: under "Vertreter", the child "Ansprechpartner" gives "VT-" but "Stichwoerter" gives
  // "VE-". "Kundenartikel" under "Kunden" gives empty text, the same as a missing relation, so
  // GetRelationField is the one that tells whether a relation exists.
  const TZelmDatabaseRelationEntry* relation = FindRelation(tableName, childTable);
  return relation ? relation->Prefix : "";
}

const TZelmDatabaseRelationEntry* TZelmDatabaseRelations::FindTable(
    const std::string& tableName) const {
  // A linear scan over Entries. The returned pointer refers into the vector and stays valid only
  // while no table is appended.
  for (const TZelmDatabaseRelationEntry& entry : Entries) {
    if (SameText(entry.Name, tableName)) return &entry;
  }
  return nullptr;
}

// Only the first table of the name is searched, and only from parent to child.
const TZelmDatabaseRelationEntry* TZelmDatabaseRelations::FindRelation(
    const std::string& tableName, const std::string& childTable) const {
  const TZelmDatabaseRelationEntry* table = FindTable(tableName);
  if (!table) return nullptr;
  // A child listed twice under one parent would be found only at its first entry.
  for (const TZelmDatabaseRelationEntry& relation : table->Relations) {
    if (SameText(relation.Name, childTable)) return &relation;
  }
  return nullptr;
}

TZelmDatabaseRelationEntry& TZelmDatabaseRelations::EntryAt(int position) {
  // Both bounds are checked here, whereas AddRelation ignores positions past the end.
  if (position < 0 || static_cast<std::size_t>(position) >= Entries.size()) {
    RaiseListIndexError(position);
  }
  return Entries[position];
}

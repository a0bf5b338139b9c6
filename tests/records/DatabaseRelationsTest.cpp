#include "records/DatabaseRelations.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using platform::text::StringList;

namespace {

TEST(DatabaseRelations, HoldsTheListedTablesAndRelations) {
  const TZelmDatabaseRelations relations;
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"Kunden", 9},        {"Vertreter", 7},         {"Mitarbeiter", 6},    {"Lieferanten", 8},
      {"Interessenten", 7}, {"Kontakte", 1},          {"Vorgaenge", 7},      {"Artikel", 11},
      {"Termine", 0},       {"Aufgaben", 1},          {"Notizen", 1},        {"Dokumente", 0},
      {"Wiedervorlage", 0}, {"Nachrichten", 2},       {"Vorgangdetails", 0}, {"Ansprechpartner", 0},
      {"Kontoauszuege", 1}, {"Geraete", 0},           {"Geraetetypen", 1},   {"Konten", 0},
      {"Projekte", 0},      {"Lieferanschriften", 0},
  };
  ASSERT_EQ(relations.Entries.size(), expected.size());
  std::size_t relationCount = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TZelmDatabaseRelationEntry& entry = relations.Entries[i];
    EXPECT_EQ(entry.Name, expected[i].first) << i;
    EXPECT_EQ(entry.Relations.size(), expected[i].second) << entry.Name;
    EXPECT_TRUE(entry.Prefix.empty()) << entry.Name;
    EXPECT_FALSE(entry.RecordType.empty()) << entry.Name;
    EXPECT_FALSE(entry.DisplayFields.empty()) << entry.Name;
    EXPECT_EQ(entry.DisplayFields.find(' '), std::string::npos) << entry.Name;
    std::set<std::string> children;
    for (const TZelmDatabaseRelationEntry& relation : entry.Relations) {
      EXPECT_TRUE(children.insert(relation.Name).second) << entry.Name << "/" << relation.Name;
      EXPECT_FALSE(relation.KeyField.empty()) << entry.Name << "/" << relation.Name;
      EXPECT_TRUE(relation.Relations.empty());
      EXPECT_TRUE(relation.RecordType.empty() && relation.IdField.empty() &&
                  relation.DisplayFields.empty());
      // A prefix is a short code with "-" or a record name with ": ".
      if (!relation.Prefix.empty()) {
        const bool code = relation.Prefix.size() == 3 && relation.Prefix[2] == '-';
        const bool recordName = relation.Prefix.ends_with(": ");
        EXPECT_TRUE(code || recordName) << entry.Name << "/" << relation.Name;
      }
    }
    relationCount += entry.Relations.size();
  }
  EXPECT_EQ(relationCount, 62u);
}

TEST(DatabaseRelations, KeepsTheRecordTypesAndIdFields) {
  const TZelmDatabaseRelations relations;
  struct Case {
    int Position;
    std::string RecordType, IdField, DisplayFields;
  };
  const std::vector<Case> cases = {
      {0, "Kunde", "", "Anrede,Firma,Vorname,Name,Adresse,PLZ,Ort,Land"},
      {6, "Vorgang", "", "Typ,Nummer,Firma,Name,Vorname,Adresse,PLZ,Ort,Land"},
      {14, "Vorgang", "Auftrag", "Artikelart,Artikel"},
      {15, "Ansprechpartner", "RecId", "Name,Vorname"},
      {16, "Kontoauszuege", "RecId", "Verwendungszweck"},
      {17, "Gerät", "", "Suchbegriff"},
      {18, "Gerätetyp", "", "Suchbegriff"},
      {21, "Lieferanschriften", "", "Firma,Name,Vorname,Adresse,PLZ,Ort"},
  };
  for (const Case& c : cases) {
    const TZelmDatabaseRelationEntry& entry = relations.Entries[c.Position];
    EXPECT_EQ(entry.RecordType, c.RecordType) << entry.Name;
    EXPECT_EQ(entry.IdField, c.IdField) << entry.Name;
    EXPECT_EQ(entry.DisplayFields, c.DisplayFields) << entry.Name;
  }
}

TEST(DatabaseRelations, KeyFieldOfListedTablesAndRecIdOtherwise) {
  const TZelmDatabaseRelations relations;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Kunden", "Kundennummer"},   {"KUNDEN", "Kundennummer"}, {"termine", "Key"},
      {"Artikel", "Artikelnummer"}, {"Konten", "Kontonummer"},  {"Vertreter", "Nummer"},
      {"Nachrichten", "RecId"},     {"Stichwoerter", "RecId"},  {"", "RecId"},
      {" Kunden", "RecId"},
  };
  for (const auto& [table, keyField] : cases) {
    EXPECT_EQ(relations.GetKeyField(table), keyField) << "'" << table << "'";
  }
}

struct RelationCase {
  std::string Table, Child, Field, Prefix;
};

TEST(DatabaseRelations, RelationFieldAndPrefixLeadFromParentToChild) {
  const TZelmDatabaseRelations relations;
  const std::vector<RelationCase> cases = {
      {"Kunden", "Ansprechpartner", "Empfaenger", "KD-"},
      {"Kunden", "Kundenartikel", "Kunde", ""},
      {"Kunden", "Projektzuordnungen", "Datensatz", "Kunde: "},
      {"Kunden", "Lieferanschriften", "Empfaenger", "KD-"},
      {"Vertreter", "Ansprechpartner", "Empfaenger", "VT-"},
      {"Vertreter", "Stichwoerter", "Empfaenger", "VE-"},
      {"Vertreter", "Dauersonderprovisionen", "Vertreter", ""},
      {"Mitarbeiter", "Projektzuordnungen", "Datensatz", "Mitarbeiter: "},
      {"Lieferanten", "Artikellieferanten", "Lieferantennummer", ""},
      {"Lieferanten", "Projektzuordnungen", "Datensatz", "Lieferant: "},
      {"Interessenten", "Projektzuordnungen", "Datensatz", "Interessent: "},
      {"Kontakte", "Stichwoerter", "Empfaenger", "IN-"},
      {"Vorgaenge", "Druckseiten", "VorgangId", ""},
      {"Vorgaenge", "Abschlaege", "Schlussrechnung", ""},
      {"Vorgaenge", "Projektzuordnungen", "Datensatz", "Vorgang: "},
      {"ARTIKEL", "projektzuordnungen", "Datensatz", "Artikel: "},
      {"Artikel", "Varianten", "Hauptartikel", ""},
      {"Aufgaben", "Projektzuordnungen", "Datensatz", "Aufgabe: "},
      {"Notizen", "Projektzuordnungen", "Datensatz", "Notiz: "},
      {"Nachrichten", "NachrichtenAnhaenge", "Mail", ""},
      {"Nachrichten", "Projektzuordnungen", "Datensatz", "Nachricht: "},
      {"Kontoauszuege", "KontoauszugBuchungen", "KontoauszugId", ""},
      {"Geraetetypen", "Geraetebauteile", "Geraet", ""},
      // Neither the child side nor unrelated pairs find anything.
      {"Ansprechpartner", "Kunden", "", ""},
      {"Kunden", "Artikel", "", ""},
      {"Termine", "Ansprechpartner", "", ""},
      {"", "Ansprechpartner", "", ""},
      {"Unbekannt", "Stichwoerter", "", ""},
  };
  for (const RelationCase& c : cases) {
    EXPECT_EQ(relations.GetRelationField(c.Table, c.Child), c.Field) << c.Table << "/" << c.Child;
    EXPECT_EQ(relations.GetRelationPrefix(c.Table, c.Child), c.Prefix) << c.Table << "/" << c.Child;
  }
}

TEST(DatabaseRelations, ChildTablesInListedOrderReplaceTheListsContent) {
  const TZelmDatabaseRelations relations;
  StringList list;
  list.Add("left over");
  relations.GetChildTables("kunden", list);
  EXPECT_EQ(list.Items, (std::vector<std::string>{
                            "Ansprechpartner", "Stichwoerter", "Rabattfaktoren", "Rueckstaende",
                            "Dauersonderpreise", "Kundenartikel", "Kontaktverlauf",
                            "Projektzuordnungen", "Lieferanschriften"}));
  for (const std::string table : {"Termine", "Ansprechpartner", "Unbekannt", ""}) {
    list.Add("left over");
    relations.GetChildTables(table, list);
    EXPECT_EQ(list.Count(), 0u) << table;
  }
}

TEST(DatabaseRelations, OnlyTheFirstTableOfANameIsConsulted) {
  TZelmDatabaseRelations relations;
  const int second = relations.AddTable("kunden", "Anders");
  relations.AddRelation(second, "Extra", "Feld", "X-");
  EXPECT_EQ(relations.GetKeyField("Kunden"), "Kundennummer");
  EXPECT_EQ(relations.GetRelationField("Kunden", "Extra"), "");
  EXPECT_EQ(relations.Entries.back().Relations.size(), 1u);
}

TEST(DatabaseRelations, PositionsOutsideTheListAreIgnoredOrRaise) {
  TZelmDatabaseRelations relations;
  EXPECT_EQ(relations.AddTable("Neu", "Id"), 22);
  relations.AddRelation(23, "Kind", "Feld", "");  // ignored
  for (const TZelmDatabaseRelationEntry& entry : relations.Entries) {
    for (const auto& relation : entry.Relations) EXPECT_NE(relation.Name, "Kind");
  }
  try {
    relations.AddRelation(-1, "Kind", "Feld", "");
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Listenindex außerhalb des gültigen Bereichs (-1)");
  }
  EXPECT_THROW(relations.SetRecordType(23, "x", ""), std::out_of_range);
  EXPECT_THROW(relations.SetDisplayFields(-1, "x"), std::out_of_range);
  relations.SetDisplayFields(22, "A,B");
  EXPECT_EQ(relations.Entries[22].DisplayFields, "A,B");
}

}  // namespace

-- The demo ERP database: the MORX tables that kestrix-server reads and writes, for
-- MariaDB. Load it into an empty database created with utf8mb4 / utf8mb4_bin
-- (scripts/demo-db does both); the server runs with lower_case_table_names=1.
--
-- Conventions, kept on every table:
-- - RecId INT AUTO_INCREMENT is the primary key: the REST routes address records by it
--   and table writes go through the primary key.
-- - SynchId / SynchNew: a new record is created as INSERT (SynchId) and found again by
--   it, so every other column has a default; SynchNew is the record's creation time.
-- - utf8mb4_bin: the ERP compares text with regard to case (login names, keys).
-- - Texts without a value are NULL, not ''; booleans are never NULL.
-- - Money is DECIMAL, quantities, factors and percentages DOUBLE, RTF/HTML bodies and
--   attachments LONGBLOB, plain long texts TEXT.
-- - Fields that refer to a parent through a prefix ('KD-10001', 'Kunde: 10001') are
--   VARCHAR; fields that hold the parent's key alone have the parent key's type.

-- Employees; also the login table (Anmeldename, Passwort, Anmeldung) and the owner of
-- appointments, messages and recycle-bin folders (by RecId).
CREATE TABLE IF NOT EXISTS Mitarbeiter (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anmeldename VARCHAR(50) DEFAULT NULL,
  Passwort VARCHAR(50) DEFAULT NULL,
  Anmeldung BOOLEAN NOT NULL DEFAULT FALSE,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  Mobil VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  Gruppe VARCHAR(50) DEFAULT NULL,
  Eintritt DATE DEFAULT NULL,
  Bemerkung TEXT DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (Anmeldename),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Address tables. Their contacts, keywords, contact history and so on hang below
-- them by a reference text: a prefix of the table plus the record's key value.

CREATE TABLE IF NOT EXISTS Kunden (
  RecId INT NOT NULL AUTO_INCREMENT,
  Kundennummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  Telefax VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  Internet VARCHAR(100) DEFAULT NULL,
  UStIdNr VARCHAR(20) DEFAULT NULL,
  Vertreter INT DEFAULT NULL,
  Zahlungsziel INT DEFAULT NULL,
  Rabatt DOUBLE DEFAULT NULL,
  Kreditlimit DECIMAL(12,2) DEFAULT NULL,
  Gesperrt BOOLEAN NOT NULL DEFAULT FALSE,
  Bemerkung TEXT DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Kundennummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Sales representatives.
CREATE TABLE IF NOT EXISTS Vertreter (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  Provision DOUBLE DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Suppliers.
CREATE TABLE IF NOT EXISTS Lieferanten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  UnsereKundennummer VARCHAR(30) DEFAULT NULL,
  Zahlungsziel INT DEFAULT NULL,
  Bemerkung TEXT DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Prospective customers.
CREATE TABLE IF NOT EXISTS Interessenten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  Quelle VARCHAR(50) DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Loose contacts (no customer yet); their keywords use the prospects' prefix.
CREATE TABLE IF NOT EXISTS Kontakte (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Contact persons of customers ('KD-'), representatives ('VT-'), employees ('MA-'),
-- suppliers ('LF-') and prospects ('IN-').
CREATE TABLE IF NOT EXISTS Ansprechpartner (
  RecId INT NOT NULL AUTO_INCREMENT,
  Empfaenger VARCHAR(30) DEFAULT NULL,
  Anrede VARCHAR(30) DEFAULT NULL,
  Titel VARCHAR(30) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Funktion VARCHAR(50) DEFAULT NULL,
  Abteilung VARCHAR(50) DEFAULT NULL,
  Telefon VARCHAR(30) DEFAULT NULL,
  Mobil VARCHAR(30) DEFAULT NULL,
  eMail VARCHAR(100) DEFAULT NULL,
  Geburtstag DATE DEFAULT NULL,
  Bemerkung TEXT DEFAULT NULL,
  LetzterKontakt DATETIME DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Empfaenger),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Stichwoerter (
  RecId INT NOT NULL AUTO_INCREMENT,
  Empfaenger VARCHAR(30) DEFAULT NULL,
  Stichwort VARCHAR(50) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Empfaenger),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Discounts per article group of an address; Nummer is the address reference.
CREATE TABLE IF NOT EXISTS Rabattfaktoren (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer VARCHAR(30) DEFAULT NULL,
  Warengruppe VARCHAR(50) DEFAULT NULL,
  Rabatt DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Back orders: below an address (Nummer, a reference) and below a process (Vorgang).
CREATE TABLE IF NOT EXISTS Rueckstaende (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer VARCHAR(30) DEFAULT NULL,
  Vorgang INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  Liefertermin DATE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (Vorgang),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Dauersonderpreise (
  RecId INT NOT NULL AUTO_INCREMENT,
  Empfaenger VARCHAR(30) DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Preis DECIMAL(12,2) DEFAULT NULL,
  GueltigBis DATE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Empfaenger),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Dauersonderprovisionen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Vertreter INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Provision DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Vertreter),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The customer's own article numbers for our articles.
CREATE TABLE IF NOT EXISTS Kundenartikel (
  RecId INT NOT NULL AUTO_INCREMENT,
  Kunde INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Kundenartikelnummer VARCHAR(30) DEFAULT NULL,
  Bezeichnung VARCHAR(100) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Kunde),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Kontaktverlauf (
  RecId INT NOT NULL AUTO_INCREMENT,
  Empfaenger VARCHAR(30) DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  Art VARCHAR(30) DEFAULT NULL,
  Betreff VARCHAR(255) DEFAULT NULL,
  Notiz TEXT DEFAULT NULL,
  Mitarbeiter INT DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Empfaenger),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Delivery addresses of a customer; also a table of its own.
CREATE TABLE IF NOT EXISTS Lieferanschriften (
  RecId INT NOT NULL AUTO_INCREMENT,
  Empfaenger VARCHAR(30) DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Standard BOOLEAN NOT NULL DEFAULT FALSE,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Empfaenger),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Projects and what is assigned to them; Datensatz is a record type, ": " and the
-- record's key value ('Kunde: 10001', 'Artikel: A-1001').

CREATE TABLE IF NOT EXISTS Projekte (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Projekt VARCHAR(100) DEFAULT NULL,
  Beschreibung TEXT DEFAULT NULL,
  Kundennummer INT DEFAULT NULL,
  Beginn DATE DEFAULT NULL,
  Ende DATE DEFAULT NULL,
  Abgeschlossen BOOLEAN NOT NULL DEFAULT FALSE,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Projektzuordnungen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Projekt INT DEFAULT NULL,
  Datensatz VARCHAR(60) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Datensatz),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Articles and their sub-tables; Artikelnummer is text ('A-1001').

CREATE TABLE IF NOT EXISTS Artikel (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Artikelart VARCHAR(30) DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Kurzbezeichnung VARCHAR(100) DEFAULT NULL,
  Langtext TEXT DEFAULT NULL,
  Warengruppe VARCHAR(50) DEFAULT NULL,
  Einheit VARCHAR(20) DEFAULT NULL,
  Verkaufspreis DECIMAL(12,2) DEFAULT NULL,
  Einkaufspreis DECIMAL(12,2) DEFAULT NULL,
  Mwst DOUBLE DEFAULT NULL,
  Bestand DOUBLE DEFAULT NULL,
  Mindestbestand DOUBLE DEFAULT NULL,
  EAN VARCHAR(13) DEFAULT NULL,
  Lieferant INT DEFAULT NULL,
  Inaktiv BOOLEAN NOT NULL DEFAULT FALSE,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Which supplier delivers an article, under which order number and price.
CREATE TABLE IF NOT EXISTS Artikellieferanten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Lieferantennummer INT DEFAULT NULL,
  Bestellnummer VARCHAR(30) DEFAULT NULL,
  Einkaufspreis DECIMAL(12,2) DEFAULT NULL,
  Lieferzeit INT DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (Lieferantennummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Artikelkombinationen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Kombiartikel VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Staffelpreise (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikel VARCHAR(30) DEFAULT NULL,
  AbMenge DOUBLE DEFAULT NULL,
  Preis DECIMAL(12,2) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikel),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Bill of materials: Stueckliste is the assembled article, Artikelnummer a part.
CREATE TABLE IF NOT EXISTS Stuecklisten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Stueckliste VARCHAR(30) DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Stueckliste),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS OEMNummern (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikel VARCHAR(30) DEFAULT NULL,
  Hersteller VARCHAR(50) DEFAULT NULL,
  OEMNummer VARCHAR(50) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikel),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Seriennummern (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Seriennummer VARCHAR(50) DEFAULT NULL,
  Vorgang INT DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Chargennummern (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Chargennummer VARCHAR(50) DEFAULT NULL,
  Haltbarkeit DATE DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Mengeneinheiten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikel VARCHAR(30) DEFAULT NULL,
  Einheit VARCHAR(20) DEFAULT NULL,
  Faktor DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikel),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Zubehoerartikel (
  RecId INT NOT NULL AUTO_INCREMENT,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Zubehoer VARCHAR(30) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Artikelnummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Varianten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Hauptartikel VARCHAR(30) DEFAULT NULL,
  Variante VARCHAR(30) DEFAULT NULL,
  Bezeichnung VARCHAR(100) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Hauptartikel),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Business processes (offers, orders, invoices) and their sub-tables; a process is
-- named by its Nummer. The report templates of the PDF routes read these.

CREATE TABLE IF NOT EXISTS Vorgaenge (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Typ VARCHAR(30) DEFAULT NULL,
  Datum DATE DEFAULT NULL,
  Kundennummer INT DEFAULT NULL,
  Firma VARCHAR(100) DEFAULT NULL,
  Name VARCHAR(50) DEFAULT NULL,
  Vorname VARCHAR(50) DEFAULT NULL,
  Adresse VARCHAR(100) DEFAULT NULL,
  PLZ VARCHAR(10) DEFAULT NULL,
  Ort VARCHAR(50) DEFAULT NULL,
  Land VARCHAR(50) DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Bearbeiter INT DEFAULT NULL,
  Netto DECIMAL(12,2) DEFAULT NULL,
  Brutto DECIMAL(12,2) DEFAULT NULL,
  Bezahlt BOOLEAN NOT NULL DEFAULT FALSE,
  Kopftext TEXT DEFAULT NULL,
  Fusstext TEXT DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Positions of a process (Auftrag = the process's Nummer); also a table of its own.
CREATE TABLE IF NOT EXISTS Vorgangdetails (
  RecId INT NOT NULL AUTO_INCREMENT,
  Auftrag INT DEFAULT NULL,
  Pos INT DEFAULT NULL,
  Artikelart VARCHAR(30) DEFAULT NULL,
  Artikel VARCHAR(30) DEFAULT NULL,
  Bezeichnung VARCHAR(255) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  Einheit VARCHAR(20) DEFAULT NULL,
  Einzelpreis DECIMAL(12,2) DEFAULT NULL,
  Gesamtpreis DECIMAL(12,2) DEFAULT NULL,
  Mwst DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Auftrag),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Printed pages of a process as the ERP archived them.
CREATE TABLE IF NOT EXISTS Druckseiten (
  RecId INT NOT NULL AUTO_INCREMENT,
  VorgangId INT DEFAULT NULL,
  Seite INT DEFAULT NULL,
  Gedruckt DATETIME DEFAULT NULL,
  Daten LONGBLOB DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (VorgangId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Stueckmengen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Vorgang INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Vorgang),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Lieferstuecklisten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Auftrag INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Auftrag),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Down-payment invoices settled by a final invoice (Schlussrechnung).
CREATE TABLE IF NOT EXISTS Abschlaege (
  RecId INT NOT NULL AUTO_INCREMENT,
  Schlussrechnung INT DEFAULT NULL,
  Rechnung INT DEFAULT NULL,
  Betrag DECIMAL(12,2) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Schlussrechnung),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Organiser: appointments, tasks, notes, follow-ups, documents.

-- Appointments, one column per scheduler event property, plus the scheduler's
-- custom fields. `Key` (a reserved word) is the appointment's identity, a GUID text;
-- new appointments start as a row with SynchId only, so `Key` may be NULL for a
-- moment. Series: EventType 0 plain (RecurrenceIndex -1), 1 series pattern
-- (RecurrenceInfo holds an iCalendar RRULE, Datum/EndDatum its first occurrence),
-- 3 deleted and 4 changed occurrence (ParentID = the pattern's Key, RecurrenceIndex
-- = the occurrence from 0). ActualStart/ActualFinish span the whole appointment or
-- series. Optionen flags: 1 all day, 2 enabled, 4 reminder on. Mitarbeiter is the
-- owner's RecId, -1 for everyone's appointments.
CREATE TABLE IF NOT EXISTS Termine (
  RecId INT NOT NULL AUTO_INCREMENT,
  `Key` VARCHAR(38) DEFAULT NULL,
  Betreff VARCHAR(255) DEFAULT NULL,
  Ort VARCHAR(255) DEFAULT NULL,
  Langtext TEXT DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  EndDatum DATETIME DEFAULT NULL,
  ActualStart DATETIME DEFAULT NULL,
  ActualFinish DATETIME DEFAULT NULL,
  EventType INT NOT NULL DEFAULT 0,
  ParentID VARCHAR(38) DEFAULT NULL,
  RecurrenceIndex INT NOT NULL DEFAULT -1,
  RecurrenceInfo TEXT DEFAULT NULL,
  GroupID INT DEFAULT NULL,
  ColorBasis INT NOT NULL DEFAULT 536870912,
  Optionen INT NOT NULL DEFAULT 2,
  Status INT NOT NULL DEFAULT 2,
  ReminderDate DATETIME DEFAULT NULL,
  Vorlauf INT NOT NULL DEFAULT 15,
  ReminderRessourceData BLOB DEFAULT NULL,
  RessourceID INT DEFAULT NULL,
  TaskComplete INT NOT NULL DEFAULT 0,
  TaskIndex INT NOT NULL DEFAULT -1,
  TaskLinks BLOB DEFAULT NULL,
  TaskStatus INT NOT NULL DEFAULT 0,
  Pushed BOOLEAN NOT NULL DEFAULT FALSE,
  Mitarbeiter INT DEFAULT -1,
  Gruppe VARCHAR(50) DEFAULT NULL,
  Pfad VARCHAR(255) DEFAULT NULL,
  Projekt INT DEFAULT NULL,
  OutlookID VARCHAR(255) DEFAULT NULL,
  Erinnerung BOOLEAN NOT NULL DEFAULT FALSE,
  FaelligAm DATETIME DEFAULT NULL,
  Datenbankeintrag VARCHAR(60) DEFAULT NULL,
  Kontakt VARCHAR(60) DEFAULT NULL,
  Makro VARCHAR(255) DEFAULT NULL,
  SaveGuid VARCHAR(38) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (`Key`),
  KEY (ParentID),
  KEY (ActualStart),
  KEY (ActualFinish),
  KEY (Mitarbeiter),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Aufgaben (
  RecId INT NOT NULL AUTO_INCREMENT,
  Titel VARCHAR(255) DEFAULT NULL,
  Beschreibung TEXT DEFAULT NULL,
  FaelligAm DATETIME DEFAULT NULL,
  Prioritaet INT DEFAULT NULL,
  Erledigt BOOLEAN NOT NULL DEFAULT FALSE,
  Mitarbeiter INT DEFAULT -1,
  Datensatz VARCHAR(60) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Notes; the body is RTF as the ERP's editor writes it.
CREATE TABLE IF NOT EXISTS Notizen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Titel VARCHAR(255) DEFAULT NULL,
  Notiz LONGBLOB DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  Mitarbeiter INT DEFAULT -1,
  Datensatz VARCHAR(60) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Documents filed in the client's data folder, with the record they belong to.
CREATE TABLE IF NOT EXISTS Dokumente (
  RecId INT NOT NULL AUTO_INCREMENT,
  Dateiname VARCHAR(255) DEFAULT NULL,
  Dateibeschreibung VARCHAR(255) DEFAULT NULL,
  Pfad VARCHAR(255) DEFAULT NULL,
  Datensatz VARCHAR(60) DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  Mitarbeiter INT DEFAULT -1,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Follow-ups: a record (Element, a readable name; Datensatz, its reference) to be
-- looked at again on a date.
CREATE TABLE IF NOT EXISTS Wiedervorlage (
  RecId INT NOT NULL AUTO_INCREMENT,
  Element VARCHAR(255) DEFAULT NULL,
  Datensatz VARCHAR(60) DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  Grund VARCHAR(255) DEFAULT NULL,
  Erledigt BOOLEAN NOT NULL DEFAULT FALSE,
  Mitarbeiter INT DEFAULT -1,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Messages: internal notes between employees and mails. Mitarbeiter decides who sees
-- a message: -1 everyone, an employee's RecId that employee only, -999 every member
-- of the group in Gruppe. Nachrichtentyp 20 is an internal message.

CREATE TABLE IF NOT EXISTS Nachrichten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nachrichtentyp INT DEFAULT NULL,
  Datum DATETIME DEFAULT NULL,
  Absender VARCHAR(255) DEFAULT NULL,
  AbsenderName VARCHAR(100) DEFAULT NULL,
  Empfaenger VARCHAR(255) DEFAULT NULL,
  Kopie VARCHAR(255) DEFAULT NULL,
  Betreff VARCHAR(255) DEFAULT NULL,
  Nachricht LONGBLOB DEFAULT NULL,
  Mitarbeiter INT DEFAULT -1,
  Gruppe VARCHAR(50) DEFAULT NULL,
  Gelesen BOOLEAN NOT NULL DEFAULT FALSE,
  Ordner VARCHAR(50) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Mitarbeiter),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Attachments: Mail is the message's RecId, CID the content id in angle brackets;
-- the bytes are in Data, or in the file ExternalFile names (then Data is empty).
CREATE TABLE IF NOT EXISTS NachrichtenAnhaenge (
  RecId INT NOT NULL AUTO_INCREMENT,
  Mail INT DEFAULT NULL,
  CID VARCHAR(255) DEFAULT NULL,
  Dateiname VARCHAR(255) DEFAULT NULL,
  MimeType VARCHAR(100) DEFAULT NULL,
  Groesse INT DEFAULT NULL,
  Data LONGBLOB DEFAULT NULL,
  ExternalFile VARCHAR(255) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Mail),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Bookkeeping and service.

CREATE TABLE IF NOT EXISTS Konten (
  RecId INT NOT NULL AUTO_INCREMENT,
  Kontonummer INT DEFAULT NULL,
  Bezeichnung VARCHAR(100) DEFAULT NULL,
  Kontoart VARCHAR(30) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Kontonummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Bank statement lines, and how each was booked (KontoauszugId = the line's RecId).
CREATE TABLE IF NOT EXISTS Kontoauszuege (
  RecId INT NOT NULL AUTO_INCREMENT,
  Buchungsdatum DATE DEFAULT NULL,
  Verwendungszweck VARCHAR(255) DEFAULT NULL,
  Auftraggeber VARCHAR(100) DEFAULT NULL,
  IBAN VARCHAR(34) DEFAULT NULL,
  Betrag DECIMAL(12,2) DEFAULT NULL,
  Gebucht BOOLEAN NOT NULL DEFAULT FALSE,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS KontoauszugBuchungen (
  RecId INT NOT NULL AUTO_INCREMENT,
  KontoauszugId INT DEFAULT NULL,
  Konto INT DEFAULT NULL,
  Vorgang INT DEFAULT NULL,
  Betrag DECIMAL(12,2) DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (KontoauszugId),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Device types and the parts they are built of (Geraet = the type's Nummer).
CREATE TABLE IF NOT EXISTS Geraetetypen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Hersteller VARCHAR(50) DEFAULT NULL,
  Wartungsintervall INT DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS Geraetebauteile (
  RecId INT NOT NULL AUTO_INCREMENT,
  Geraet INT DEFAULT NULL,
  Artikelnummer VARCHAR(30) DEFAULT NULL,
  Menge DOUBLE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Geraet),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Devices installed at customers.
CREATE TABLE IF NOT EXISTS Geraete (
  RecId INT NOT NULL AUTO_INCREMENT,
  Nummer INT DEFAULT NULL,
  Suchbegriff VARCHAR(50) DEFAULT NULL,
  Geraetetyp INT DEFAULT NULL,
  Seriennummer VARCHAR(50) DEFAULT NULL,
  Kundennummer INT DEFAULT NULL,
  Standort VARCHAR(100) DEFAULT NULL,
  Installiert DATE DEFAULT NULL,
  NaechsteWartung DATE DEFAULT NULL,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Nummer),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- ---------------------------------------------------------------------------------
-- Housekeeping.

-- Deletions for the ERP's synchronisation partners: which record (Datensatz, its key
-- value) of which table (Datentyp) went when. The log itself is never synchronised,
-- so it carries no Synch columns.
CREATE TABLE IF NOT EXISTS Synchronisation (
  RecId INT NOT NULL AUTO_INCREMENT,
  Datensatz VARCHAR(60) DEFAULT NULL,
  Datentyp VARCHAR(60) DEFAULT NULL,
  Loeschdatum DATETIME DEFAULT NULL,
  PRIMARY KEY (RecId),
  KEY (Datentyp, Datensatz)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Settings of the client (Mitarbeiter -1) and of single employees. Every table-
-- existence test reads this table, so it must exist even when empty.
CREATE TABLE IF NOT EXISTS Einstellungen (
  RecId INT NOT NULL AUTO_INCREMENT,
  Optionsname VARCHAR(100) DEFAULT NULL,
  Optionswert TEXT DEFAULT NULL,
  Mitarbeiter INT DEFAULT -1,
  SynchId VARCHAR(38) DEFAULT NULL,
  SynchNew DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (RecId),
  KEY (Optionsname),
  KEY (SynchId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

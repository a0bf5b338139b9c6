-- Demo data for the demo ERP database (demo/schema.sql): a small office-supply
-- wholesaler in the Rhineland, "Demo Handels GmbH". Load it once into a freshly
-- created database; scripts/demo-db does that.
--
-- Appointments and message dates are computed from the day of loading, so that the
-- calendar of the demo always shows current appointments, a running weekly series and
-- a reminder that falls due shortly after loading.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------------------------
-- Employees. Logins (Anmeldename / Passwort):
--   anna  / geheim     the normal case
--   jörg  / werkstatt  a login name beyond ASCII
--   bernd / lager      Anmeldung off: name and password log in, Digest does not
--   carla / (empty)    no password: cannot log in at all
--   admin / Admin2026
--   lisa  / sommer     same group as anna (group messages)
INSERT INTO Mitarbeiter
  (RecId, Nummer, Suchbegriff, Anmeldename, Passwort, Anmeldung, Anrede, Firma, Vorname,
   Name, Adresse, PLZ, Ort, Land, Telefon, Mobil, eMail, Gruppe, Eintritt)
VALUES
  (1, 1, 'SCHÄFER', 'anna', 'geheim', TRUE, 'Frau', 'Demo Handels GmbH', 'Anna',
   'Schäfer', 'Rosenweg 4', '50859', 'Köln', 'Deutschland', '0221 987650-11',
   '0171 2345678', 'anna.schaefer@demo-handel.de', 'Vertrieb', '2019-04-01'),
  (2, 2, 'MÜLLER', 'jörg', 'werkstatt', TRUE, 'Herr', 'Demo Handels GmbH', 'Jörg',
   'Müller', 'Bachstraße 17', '50354', 'Hürth', 'Deutschland', '0221 987650-21',
   '0160 9876543', 'joerg.mueller@demo-handel.de', 'Technik', '2015-09-01'),
  (3, 3, 'WEISS', 'bernd', 'lager', FALSE, 'Herr', 'Demo Handels GmbH', 'Bernd',
   'Weiß', 'Am Güterbahnhof 2', '50827', 'Köln', 'Deutschland', '0221 987650-31',
   NULL, 'bernd.weiss@demo-handel.de', 'Lager', '2021-02-15'),
  (4, 4, 'GROSS', 'carla', '', TRUE, 'Frau', 'Demo Handels GmbH', 'Carla',
   'Groß', 'Lindenallee 9', '50968', 'Köln', 'Deutschland', '0221 987650-41',
   NULL, 'carla.gross@demo-handel.de', 'Buchhaltung', '2023-07-01'),
  (5, 5, 'KÖHLER', 'admin', 'Admin2026', TRUE, 'Herr', 'Demo Handels GmbH', 'Sören',
   'Köhler', 'Domstraße 1', '50668', 'Köln', 'Deutschland', '0221 987650-0',
   '0172 1112223', 'soeren.koehler@demo-handel.de', 'Verwaltung', '2010-01-01'),
  (6, 6, 'FUCHS', 'lisa', 'sommer', TRUE, 'Frau', 'Demo Handels GmbH', 'Lisa',
   'Fuchs', 'Zülpicher Straße 120', '50937', 'Köln', 'Deutschland', '0221 987650-12',
   '0151 5556667', 'lisa.fuchs@demo-handel.de', 'Vertrieb', '2024-03-01');

-- ---------------------------------------------------------------------------------
-- Sales representatives, customers, suppliers, prospects, loose contacts.

INSERT INTO Vertreter
  (RecId, Nummer, Suchbegriff, Anrede, Firma, Vorname, Name, Adresse, PLZ, Ort, Land,
   Telefon, eMail, Provision)
VALUES
  (1, 501, 'KRÜGER', 'Herr', 'Handelsvertretung Krüger', 'Thomas', 'Krüger',
   'Marktplatz 6', '42103', 'Wuppertal', 'Deutschland', '0202 445566',
   'krueger@hv-krueger.de', 5),
  (2, 502, 'LANGE', 'Frau', NULL, 'Monika', 'Lange', 'Kastanienweg 3', '47799',
   'Krefeld', 'Deutschland', '02151 778899', 'monika.lange@t-online.de', 4.5);

INSERT INTO Kunden
  (RecId, Kundennummer, Suchbegriff, Anrede, Firma, Vorname, Name, Adresse, PLZ, Ort,
   Land, Telefon, Telefax, eMail, Internet, UStIdNr, Vertreter, Zahlungsziel, Rabatt,
   Kreditlimit, Gesperrt, Bemerkung, LetzterKontakt)
VALUES
  (1, 10001, 'BÄCKEREI BECKER', 'Firma', 'Bäckerei Becker GmbH', 'Petra', 'Becker',
   'Hauptstraße 12', '50667', 'Köln', 'Deutschland', '0221 123456', '0221 123457',
   'info@baeckerei-becker.de', 'www.baeckerei-becker.de', 'DE123456789', 501, 14, 3,
   5000.00, FALSE, 'Lieferung nur vormittags, Hintereingang benutzen.',
   NOW() - INTERVAL 6 DAY),
  (2, 10002, 'MÜLLER BAU', 'Firma', 'Müller & Söhne Bau KG', 'Klaus', 'Müller',
   'Industriestraße 4', '53111', 'Bonn', 'Deutschland', '0228 654321', NULL,
   'buero@mueller-bau.de', NULL, 'DE234567891', 501, 30, 5, 15000.00, FALSE, NULL,
   NOW() - INTERVAL 40 DAY),
  (3, 10003, 'AUTOHAUS SCHRÖDER', 'Firma', 'Autohaus Schröder e.K.', 'Jana',
   'Schröder', 'Düsseldorfer Straße 88', '40545', 'Düsseldorf', 'Deutschland',
   '0211 556677', '0211 556678', 'kontakt@autohaus-schroeder.de',
   'www.autohaus-schroeder.de', 'DE345678912', 502, 14, 0, 8000.00, FALSE, NULL,
   NOW() - INTERVAL 2 DAY),
  (4, 10004, 'HOFFMANN PRAXIS', 'Frau Dr.', 'Praxis Dr. med. Lea Hoffmann', 'Lea',
   'Hoffmann', 'Am Markt 3', '48143', 'Münster', 'Deutschland', '0251 998877', NULL,
   'praxis@dr-hoffmann-ms.de', NULL, NULL, NULL, 10, 0, 2000.00, FALSE,
   'Rechnungen bitte per E-Mail.', NULL),
  (5, 10005, 'GÄRTNEREI GRÜNFELD', 'Firma', 'Gärtnerei Grünfeld', 'Heike',
   'Grünfeld', 'Feldweg 7', '41460', 'Neuss', 'Deutschland', '02131 334455', NULL,
   'gruenfeld@gaertnerei-gruenfeld.de', NULL, 'DE456789123', 502, 14, 0, 1500.00,
   FALSE, NULL, NULL),
  (6, 10006, 'HOTEL ZUR POST', 'Firma', 'Hotel Zur Post GmbH', 'Frank', 'Wagner',
   'Poststraße 1', '52062', 'Aachen', 'Deutschland', '0241 471100', '0241 471101',
   'einkauf@hotel-zur-post-aachen.de', 'www.hotel-zur-post-aachen.de', 'DE567891234',
   501, 30, 8, 25000.00, FALSE, 'Großkunde, Projekt Ausstattung Tagungsräume.',
   NOW() - INTERVAL 1 DAY),
  (7, 10007, 'WEBER ELEKTRO', 'Firma', 'Weber Elektrotechnik GmbH', 'Stefan', 'Weber',
   'Gewerbepark 21', '45127', 'Essen', 'Deutschland', '0201 8899000', NULL,
   'service@weber-elektro.de', 'www.weber-elektro.de', 'DE678912345', NULL, 30, 2,
   10000.00, FALSE, 'Wartungsvertrag für den Multifunktionsdrucker.', NULL),
  (8, 10008, 'SCHMITZ IMMOBILIEN', 'Firma', 'Schmitz Immobilien', 'Gerda', 'Schmitz',
   'Rheinallee 50', '40477', 'Düsseldorf', 'Deutschland', '0211 4455660', NULL,
   'g.schmitz@schmitz-immobilien.de', NULL, NULL, 502, 14, 0, 3000.00, TRUE,
   'Gesperrt: zwei offene Mahnungen.', NOW() - INTERVAL 90 DAY),
  (9, 10009, 'CAFÉ SÜSS', 'Firma', 'Café Süß', 'Özlem', 'Yıldız', 'Königswall 5',
   '44137', 'Dortmund', 'Deutschland', '0231 1122334', NULL, 'hallo@cafe-suess.de',
   NULL, NULL, NULL, 7, 0, 1000.00, FALSE, NULL, NULL),
  (10, 10010, 'MUSTERMANN MAX', 'Herr', NULL, 'Max', 'Mustermann', 'Lindenweg 9',
   '50933', 'Köln', 'Deutschland', '0221 9988776', NULL, 'max.mustermann@example.de',
   NULL, NULL, NULL, 0, 0, NULL, FALSE, 'Privatkunde, Barzahlung.', NULL);

INSERT INTO Lieferanten
  (RecId, Nummer, Suchbegriff, Anrede, Firma, Vorname, Name, Adresse, PLZ, Ort, Land,
   Telefon, eMail, UnsereKundennummer, Zahlungsziel)
VALUES
  (1, 70001, 'PAPIER NORD', 'Firma', 'Papier Großhandel Nord GmbH', 'Jens', 'Petersen',
   'Hafenstraße 40', '20457', 'Hamburg', 'Deutschland', '040 3344550',
   'bestellung@papier-nord.de', 'K-88213', 30),
  (2, 70002, 'BÜROTECHNIK SCHULZ', 'Firma', 'Bürotechnik Schulz AG', 'Birgit', 'Schulz',
   'Messeweg 12', '30521', 'Hannover', 'Deutschland', '0511 7788990',
   'vertrieb@buerotechnik-schulz.de', '40711', 30),
  (3, 70003, 'BOHNE & CO', 'Firma', 'Kaffeerösterei Bohne & Co.', 'Henrik', 'Bohne',
   'Speicherstadt 3', '28195', 'Bremen', 'Deutschland', '0421 2233440',
   'order@bohne-kaffee.de', NULL, 14),
  (4, 70004, 'MÖBELWERK SÜD', 'Firma', 'Möbelwerk Süd GmbH', 'Anja', 'Maier',
   'Industriering 8', '70565', 'Stuttgart', 'Deutschland', '0711 6655440',
   'info@moebelwerk-sued.de', 'DHG-2019', 30);

INSERT INTO Interessenten
  (RecId, Nummer, Suchbegriff, Anrede, Firma, Vorname, Name, Adresse, PLZ, Ort, Land,
   Telefon, eMail, Quelle)
VALUES
  (1, 20001, 'KRAFTWERK FITNESS', 'Firma', 'Fitnessstudio Kraftwerk', 'Dennis',
   'Krämer', 'Sportplatzweg 2', '51103', 'Köln', 'Deutschland', '0221 8765432',
   'info@kraftwerk-fitness.de', 'Messe'),
  (2, 20002, 'KANZLEI NEUMANN', 'Firma', 'Kanzlei Neumann & Partner', 'Ulrike',
   'Neumann', 'Justizplatz 1', '50667', 'Köln', 'Deutschland', '0221 2020200',
   'kanzlei@neumann-partner.de', 'Empfehlung');

INSERT INTO Kontakte
  (RecId, Nummer, Suchbegriff, Anrede, Firma, Vorname, Name, Ort, Land, Telefon, eMail)
VALUES
  (1, 30001, 'ÖZTÜRK', 'Herr', 'Öztürk Catering', 'Emre', 'Öztürk', 'Leverkusen',
   'Deutschland', '0214 505050', 'emre@oeztuerk-catering.de');

-- Contact persons: the reference is the parent table's prefix plus its key value.
INSERT INTO Ansprechpartner
  (Empfaenger, Anrede, Titel, Vorname, Name, Funktion, Abteilung, Telefon, Mobil, eMail,
   Geburtstag)
VALUES
  ('KD-10001', 'Frau', NULL, 'Petra', 'Becker', 'Geschäftsführerin', NULL,
   '0221 123456', '0170 1234567', 'p.becker@baeckerei-becker.de', '1975-05-14'),
  ('KD-10001', 'Herr', NULL, 'Tim', 'Becker', 'Filialleiter', 'Filiale Ehrenfeld',
   '0221 123458', NULL, 't.becker@baeckerei-becker.de', NULL),
  ('KD-10002', 'Herr', NULL, 'Klaus', 'Müller', 'Inhaber', NULL, '0228 654321', NULL,
   'k.mueller@mueller-bau.de', NULL),
  ('KD-10002', 'Frau', NULL, 'Sabine', 'Jäger', 'Sachbearbeiterin', 'Einkauf',
   '0228 654322', NULL, 's.jaeger@mueller-bau.de', NULL),
  ('KD-10003', 'Frau', NULL, 'Jana', 'Schröder', 'Inhaberin', NULL, '0211 556677',
   NULL, 'j.schroeder@autohaus-schroeder.de', NULL),
  ('KD-10004', 'Frau', 'Dr. med.', 'Lea', 'Hoffmann', 'Ärztin', NULL, '0251 998877',
   NULL, 'praxis@dr-hoffmann-ms.de', NULL),
  ('KD-10006', 'Herr', NULL, 'Frank', 'Wagner', 'Einkaufsleiter', 'Einkauf',
   '0241 471120', '0176 4567890', 'f.wagner@hotel-zur-post-aachen.de', NULL),
  ('KD-10006', 'Frau', NULL, 'Marie', 'Lefèvre', 'Bankettleitung', 'Veranstaltungen',
   '0241 471130', NULL, 'm.lefevre@hotel-zur-post-aachen.de', NULL),
  ('KD-10007', 'Herr', 'Dipl.-Ing.', 'Stefan', 'Weber', 'Geschäftsführer', NULL,
   '0201 8899000', NULL, 's.weber@weber-elektro.de', NULL),
  ('KD-10009', 'Frau', NULL, 'Özlem', 'Yıldız', 'Inhaberin', NULL, '0231 1122334', NULL,
   'hallo@cafe-suess.de', NULL),
  ('VT-501', 'Frau', NULL, 'Ingrid', 'Krüger', 'Büro', NULL, '0202 445567', NULL,
   'buero@hv-krueger.de', NULL),
  ('LF-70001', 'Herr', NULL, 'Jens', 'Petersen', 'Vertrieb', 'Innendienst',
   '040 3344551', NULL, 'j.petersen@papier-nord.de', NULL),
  ('LF-70002', 'Frau', NULL, 'Birgit', 'Schulz', 'Kundenbetreuung', NULL,
   '0511 7788991', NULL, 'b.schulz@buerotechnik-schulz.de', NULL),
  ('IN-20001', 'Herr', NULL, 'Dennis', 'Krämer', 'Studioleiter', NULL, '0221 8765432',
   NULL, 'd.kraemer@kraftwerk-fitness.de', NULL);

INSERT INTO Stichwoerter (Empfaenger, Stichwort) VALUES
  ('KD-10001', 'Stammkunde'),
  ('KD-10001', 'Gastronomie'),
  ('KD-10006', 'Gastronomie'),
  ('KD-10006', 'Großkunde'),
  ('KD-10009', 'Gastronomie'),
  ('IN-20001', 'Messe 2026');

INSERT INTO Rabattfaktoren (Nummer, Warengruppe, Rabatt) VALUES
  ('KD-10002', 'Büromaterial', 5),
  ('KD-10006', 'Büromöbel', 10);

INSERT INTO Dauersonderpreise (Empfaenger, Artikelnummer, Preis, GueltigBis) VALUES
  ('KD-10001', 'A-2001', 13.90, NULL),
  ('KD-10006', 'A-1001', 4.29, CURDATE() + INTERVAL 180 DAY);

INSERT INTO Dauersonderprovisionen (Vertreter, Artikelnummer, Provision) VALUES
  (501, 'A-3001', 7.5);

INSERT INTO Kundenartikel (Kunde, Artikelnummer, Kundenartikelnummer, Bezeichnung)
VALUES
  (10006, 'A-2001', 'HZP-KAF-01', 'Kaffee Frühstücksbuffet'),
  (10006, 'A-1001', 'HZP-BUE-07', 'Druckerpapier Rezeption');

INSERT INTO Kontaktverlauf (Empfaenger, Datum, Art, Betreff, Notiz, Mitarbeiter)
VALUES
  ('KD-10001', NOW() - INTERVAL 6 DAY, 'Telefonat', 'Kaffeesortiment',
   'Frau Becker interessiert sich für die neue Crema-Sorte. Termin vereinbart.', 1),
  ('KD-10003', NOW() - INTERVAL 2 DAY, 'E-Mail', 'Toner nachbestellt',
   'Zwei Tonerkassetten im Rückstand, Lieferung nächste Woche.', 1),
  ('KD-10006', NOW() - INTERVAL 1 DAY, 'Besuch', 'Tagungsräume',
   'Aufmaß für 24 Arbeitsplätze genommen.', 6);

INSERT INTO Lieferanschriften
  (Empfaenger, Firma, Name, Vorname, Adresse, PLZ, Ort, Land, Standard)
VALUES
  ('KD-10003', 'Autohaus Schröder e.K. – Werkstatt', 'Schröder', 'Jana',
   'Heerdter Landstraße 190', '40549', 'Düsseldorf', 'Deutschland', TRUE),
  ('KD-10006', 'Hotel Zur Post GmbH – Warenannahme', 'Wagner', 'Frank',
   'Hinter der Post 2', '52062', 'Aachen', 'Deutschland', TRUE);

-- ---------------------------------------------------------------------------------
-- Articles.

INSERT INTO Artikel
  (RecId, Artikelnummer, Artikelart, Suchbegriff, Kurzbezeichnung, Langtext,
   Warengruppe, Einheit, Verkaufspreis, Einkaufspreis, Mwst, Bestand, Mindestbestand,
   EAN, Lieferant)
VALUES
  (1, 'A-1001', 'Ware', 'KOPIERPAPIER A4', 'Kopierpapier A4, 80 g/m², 500 Blatt',
   'Weißes Universalpapier für Laser- und Tintenstrahldrucker.', 'Büromaterial',
   'Paket', 4.99, 2.80, 19, 1200, 200, '4006381333931', 70001),
  (2, 'A-1002', 'Ware', 'KUGELSCHREIBER BLAU', 'Kugelschreiber blau, 10er-Pack', NULL,
   'Büromaterial', 'Pack', 6.49, 3.10, 19, 340, 50, '4006381333948', 70001),
  (3, 'A-1003', 'Ware', 'ORDNER A4 BREIT', 'Ordner A4, 8 cm Rücken, blau', NULL,
   'Büromaterial', 'Stück', 2.99, 1.45, 19, 860, 100, '4006381333955', 70001),
  (4, 'A-2001', 'Ware', 'KAFFEE CREMA', 'Kaffee Crema, ganze Bohne, 1 kg',
   'Mittelkräftige Röstung aus Bremen, ideal für Vollautomaten.', 'Gastronomie',
   'Beutel', 15.90, 9.20, 7, 95, 30, '4006381333962', 70003),
  (5, 'A-3001', 'Ware', 'MFD 4500', 'Multifunktionsdrucker MFD 4500',
   'Drucken, Scannen, Kopieren, Faxen; Duplex, 45 Seiten/Minute.', 'Bürotechnik',
   'Stück', 899.00, 640.00, 19, 6, 2, '4006381333979', 70002),
  (6, 'A-3002', 'Ware', 'TONER MFD 4500', 'Tonerkassette schwarz für MFD 4500', NULL,
   'Bürotechnik', 'Stück', 89.90, 52.00, 19, 14, 5, '4006381333986', 70002),
  (7, 'A-4001', 'Ware', 'BÜROSTUHL ERGO', 'Bürostuhl Ergo Komfort',
   'Synchronmechanik, Lordosenstütze, Armlehnen höhenverstellbar.', 'Büromöbel',
   'Stück', 349.00, 210.00, 19, 18, 4, NULL, 70004),
  (8, 'A-4002', 'Ware', 'SCHREIBTISCH HV', 'Schreibtisch höhenverstellbar, 160 × 80 cm',
   NULL, 'Büromöbel', 'Stück', 529.00, 330.00, 19, 9, 2, NULL, 70004),
  (9, 'A-5001', 'Stückliste', 'ARBEITSPLATZ-SET', 'Arbeitsplatz-Set Komfort',
   'Schreibtisch und Bürostuhl als Set.', 'Büromöbel', 'Set', 829.00, 540.00, 19, 0,
   0, NULL, NULL),
  (10, 'D-0001', 'Dienstleistung', 'WARTUNG', 'Wartungspauschale Bürotechnik', NULL,
   'Service', 'Stunde', 79.00, NULL, 19, NULL, NULL, NULL, NULL),
  (11, 'D-0002', 'Dienstleistung', 'INSTALLATION', 'Installation vor Ort', NULL,
   'Service', 'Stunde', 69.00, NULL, 19, NULL, NULL, NULL, NULL);

INSERT INTO Artikellieferanten
  (Artikelnummer, Lieferantennummer, Bestellnummer, Einkaufspreis, Lieferzeit)
VALUES
  ('A-1001', 70001, 'PN-80-500', 2.80, 3),
  ('A-1002', 70001, 'PN-KS-10B', 3.10, 3),
  ('A-1003', 70001, 'PN-ORD-8B', 1.45, 3),
  ('A-2001', 70003, 'BC-CREMA-1000', 9.20, 5),
  ('A-3001', 70002, 'BTS-MFD4500', 640.00, 10),
  ('A-3002', 70002, 'BTS-TN4500K', 52.00, 4),
  ('A-4001', 70004, 'MWS-ERGO-K', 210.00, 21),
  ('A-4002', 70004, 'MWS-HV-16080', 330.00, 21);

INSERT INTO Staffelpreise (Artikel, AbMenge, Preis) VALUES
  ('A-1001', 10, 4.59),
  ('A-1001', 50, 4.29),
  ('A-1001', 200, 3.99);

INSERT INTO Stuecklisten (Stueckliste, Artikelnummer, Menge) VALUES
  ('A-5001', 'A-4001', 1),
  ('A-5001', 'A-4002', 1);

INSERT INTO Artikelkombinationen (Artikelnummer, Kombiartikel, Menge) VALUES
  ('A-3001', 'D-0002', 1.5);

INSERT INTO OEMNummern (Artikel, Hersteller, OEMNummer) VALUES
  ('A-3002', 'Bürotechnik Schulz', 'TN-4500BK');

INSERT INTO Seriennummern (Artikelnummer, Seriennummer, Vorgang) VALUES
  ('A-3001', 'MFD45-2026-00417', NULL),
  ('A-3001', 'MFD45-2025-00981', 260002);

INSERT INTO Chargennummern (Artikelnummer, Chargennummer, Haltbarkeit, Menge) VALUES
  ('A-2001', 'CR-2026-11', CURDATE() + INTERVAL 240 DAY, 95);

INSERT INTO Mengeneinheiten (Artikel, Einheit, Faktor) VALUES
  ('A-1001', 'Karton', 5),
  ('A-1001', 'Palette', 200);

INSERT INTO Zubehoerartikel (Artikelnummer, Zubehoer) VALUES
  ('A-3001', 'A-3002'),
  ('A-3001', 'A-1001');

INSERT INTO Varianten (Hauptartikel, Variante, Bezeichnung) VALUES
  ('A-1002', 'A-1002-R', 'Kugelschreiber rot, 10er-Pack'),
  ('A-1002', 'A-1002-S', 'Kugelschreiber schwarz, 10er-Pack');

-- ---------------------------------------------------------------------------------
-- Processes: an offer to the bakery, an invoice to the car dealer (with a back order)
-- and the device delivered to Weber Elektrotechnik last year.

INSERT INTO Vorgaenge
  (RecId, Nummer, Typ, Datum, Kundennummer, Firma, Name, Vorname, Adresse, PLZ, Ort,
   Land, Suchbegriff, Bearbeiter, Netto, Brutto, Bezahlt, Kopftext, Fusstext)
VALUES
  (1, 260001, 'Angebot', CURDATE() - INTERVAL 5 DAY, 10001, 'Bäckerei Becker GmbH',
   'Becker', 'Petra', 'Hauptstraße 12', '50667', 'Köln', 'Deutschland',
   'BÄCKEREI BECKER', 1, 159.00, 170.13, FALSE,
   'Sehr geehrte Frau Becker,\r\nwir bieten Ihnen wie besprochen an:',
   'Das Angebot gilt 30 Tage.'),
  (2, 260002, 'Rechnung', CURDATE() - INTERVAL 12 DAY, 10003, 'Autohaus Schröder e.K.',
   'Schröder', 'Jana', 'Düsseldorfer Straße 88', '40545', 'Düsseldorf', 'Deutschland',
   'AUTOHAUS SCHRÖDER', 1, 1078.80, 1283.77, TRUE, NULL,
   'Zahlbar innerhalb von 14 Tagen ohne Abzug.'),
  (3, 250417, 'Lieferschein', CURDATE() - INTERVAL 300 DAY, 10007,
   'Weber Elektrotechnik GmbH', 'Weber', 'Stefan', 'Gewerbepark 21', '45127', 'Essen',
   'Deutschland', 'WEBER ELEKTRO', 2, 968.00, 1151.92, TRUE, NULL, NULL);

INSERT INTO Vorgangdetails
  (Auftrag, Pos, Artikelart, Artikel, Bezeichnung, Menge, Einheit, Einzelpreis,
   Gesamtpreis, Mwst)
VALUES
  (260001, 1, 'Ware', 'A-2001', 'Kaffee Crema, ganze Bohne, 1 kg', 10, 'Beutel', 15.90,
   159.00, 7),
  (260002, 1, 'Ware', 'A-3001', 'Multifunktionsdrucker MFD 4500', 1, 'Stück', 899.00,
   899.00, 19),
  (260002, 2, 'Ware', 'A-3002', 'Tonerkassette schwarz für MFD 4500', 2, 'Stück',
   89.90, 179.80, 19),
  (250417, 1, 'Ware', 'A-3001', 'Multifunktionsdrucker MFD 4500', 1, 'Stück', 899.00,
   899.00, 19),
  (250417, 2, 'Dienstleistung', 'D-0002', 'Installation vor Ort', 1, 'Stunde', 69.00,
   69.00, 19);

INSERT INTO Rueckstaende (Nummer, Vorgang, Artikelnummer, Menge, Liefertermin) VALUES
  ('KD-10003', 260002, 'A-3002', 2, CURDATE() + INTERVAL 7 DAY);

INSERT INTO Projekte
  (RecId, Nummer, Projekt, Beschreibung, Kundennummer, Beginn, Ende)
VALUES
  (1, 1, 'Ausstattung Tagungsräume Hotel Zur Post',
   '24 Arbeitsplätze, Drucker und Verbrauchsmaterial für die neuen Tagungsräume.',
   10006, CURDATE() - INTERVAL 14 DAY, CURDATE() + INTERVAL 60 DAY);

INSERT INTO Projektzuordnungen (Projekt, Datensatz) VALUES
  (1, 'Kunde: 10006'),
  (1, 'Artikel: A-5001'),
  (1, 'Artikel: A-3001'),
  (1, 'Vorgang: 260001');

-- ---------------------------------------------------------------------------------
-- Bookkeeping and service.

INSERT INTO Konten (Kontonummer, Bezeichnung, Kontoart) VALUES
  (1200, 'Bank', 'Aktiv'),
  (1400, 'Forderungen aus Lieferungen und Leistungen', 'Aktiv'),
  (8400, 'Erlöse 19 % USt', 'Ertrag'),
  (8300, 'Erlöse 7 % USt', 'Ertrag');

INSERT INTO Kontoauszuege
  (RecId, Buchungsdatum, Verwendungszweck, Auftraggeber, IBAN, Betrag, Gebucht)
VALUES
  (1, CURDATE() - INTERVAL 3 DAY, 'Rechnung 260002 Autohaus Schröder',
   'Autohaus Schröder e.K.', 'DE89370400440532013000', 1283.77, TRUE),
  (2, CURDATE() - INTERVAL 1 DAY, 'Lastschrift Telefon/Internet 11/2026',
   'Rheinnetz Telekom GmbH', 'DE02120300000000202051', -59.90, FALSE);

INSERT INTO KontoauszugBuchungen (KontoauszugId, Konto, Vorgang, Betrag) VALUES
  (1, 1400, 260002, 1283.77);

INSERT INTO Geraetetypen (Nummer, Suchbegriff, Hersteller, Wartungsintervall) VALUES
  (1, 'MFD 4500', 'Bürotechnik Schulz', 6);

INSERT INTO Geraetebauteile (Geraet, Artikelnummer, Menge) VALUES
  (1, 'A-3002', 1);

INSERT INTO Geraete
  (Nummer, Suchbegriff, Geraetetyp, Seriennummer, Kundennummer, Standort, Installiert,
   NaechsteWartung)
VALUES
  (1, 'MFD WEBER', 1, 'MFD45-2025-00981', 10007, 'Büro 1. OG, Flur',
   CURDATE() - INTERVAL 298 DAY, CURDATE() + INTERVAL 2 DAY);

-- ---------------------------------------------------------------------------------
-- Organiser.

SET @heute = CURDATE();
SET @jetzt = DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:00');
-- Monday two weeks ago, 09:00: the first occurrence of the weekly series.
SET @serie = @heute - INTERVAL WEEKDAY(@heute) DAY - INTERVAL 14 DAY + INTERVAL 9 HOUR;
-- First of this month, 08:00: the first occurrence of the monthly series.
SET @monat = DATE_FORMAT(@heute, '%Y-%m-01 08:00:00');

INSERT INTO Termine
  (`Key`, Betreff, Ort, Langtext, Datum, EndDatum, ActualStart, ActualFinish,
   EventType, ParentID, RecurrenceIndex, RecurrenceInfo, Optionen, ReminderDate,
   Vorlauf, Pushed, Mitarbeiter, Kontakt, SynchId)
VALUES
  -- Anna, tomorrow, with a reminder half an hour before.
  ('{C27EDD00-3B6E-482C-99E8-B0CAE25B21C1}', 'Kundentermin Bäckerei Becker',
   'Hauptstraße 12, 50667 Köln',
   'Neues Kaffeesortiment vorstellen.\r\nMuster A-2001 mitnehmen.',
   @heute + INTERVAL 1 DAY + INTERVAL 10 HOUR, @heute + INTERVAL 1 DAY + INTERVAL 690 MINUTE,
   @heute + INTERVAL 1 DAY + INTERVAL 10 HOUR, @heute + INTERVAL 1 DAY + INTERVAL 690 MINUTE,
   0, NULL, -1, NULL, 6, @heute + INTERVAL 1 DAY + INTERVAL 570 MINUTE,
   30, FALSE, 1, 'KD-10001', '{C27EDD00-3B6E-482C-99E8-B0CAE25B21C1}'),
  -- Anna, in 90 minutes; its reminder falls due right after loading, so that the demo's
  -- push sink shows a push within the first reminder check.
  ('{0B88DECE-E9D1-43C2-AF6F-CAC46D251E37}', 'Rückruf Autohaus Schröder', NULL,
   'Liefertermin der Tonerkassetten bestätigen.',
   @jetzt + INTERVAL 90 MINUTE, @jetzt + INTERVAL 105 MINUTE,
   @jetzt + INTERVAL 90 MINUTE, @jetzt + INTERVAL 105 MINUTE,
   0, NULL, -1, NULL, 6, NOW() - INTERVAL 1 MINUTE,
   60, FALSE, 1, 'KD-10003', '{0B88DECE-E9D1-43C2-AF6F-CAC46D251E37}'),
  -- Everyone's; the description holds a quote, a UNC path and a line break.
  ('{B73A7863-EB8D-49D2-AB68-29C38C2FF089}', 'Betriebsversammlung',
   'Besprechungsraum "Dom", 1. OG',
   'Tagesordnung liegt unter \\\\fileserver\\allgemein\\Betriebsversammlung.\r\nBitte die \'Fragen an die Geschäftsführung\' bis Freitag einreichen.',
   @heute + INTERVAL 5 DAY + INTERVAL 14 HOUR, @heute + INTERVAL 5 DAY + INTERVAL 930 MINUTE,
   @heute + INTERVAL 5 DAY + INTERVAL 14 HOUR, @heute + INTERVAL 5 DAY + INTERVAL 930 MINUTE,
   0, NULL, -1, NULL, 2, NULL, 15, FALSE, -1, NULL,
   '{B73A7863-EB8D-49D2-AB68-29C38C2FF089}'),
  -- Jörg, service visit the day after tomorrow.
  ('{AC0D5015-50B0-4B58-8569-FAEA978E508B}', 'Wartung MFD 4500 bei Weber Elektrotechnik',
   'Gewerbepark 21, 45127 Essen', 'Toner A-3002 und Wartungsprotokoll mitnehmen.',
   @heute + INTERVAL 2 DAY + INTERVAL 8 HOUR, @heute + INTERVAL 2 DAY + INTERVAL 10 HOUR,
   @heute + INTERVAL 2 DAY + INTERVAL 8 HOUR, @heute + INTERVAL 2 DAY + INTERVAL 10 HOUR,
   0, NULL, -1, NULL, 6, @heute + INTERVAL 2 DAY + INTERVAL 7 HOUR,
   60, FALSE, 2, 'KD-10007', '{AC0D5015-50B0-4B58-8569-FAEA978E508B}'),
  -- Everyone's, all day.
  ('{DF764407-7521-435A-AF54-78B9C86D9890}', 'Inventur', 'Lager Köln-Ossendorf',
   'Lager geschlossen, keine Auslieferungen.',
   @heute + INTERVAL 12 DAY, @heute + INTERVAL 13 DAY,
   @heute + INTERVAL 12 DAY, @heute + INTERVAL 13 DAY,
   0, NULL, -1, NULL, 3, NULL, 15, FALSE, -1, NULL,
   '{DF764407-7521-435A-AF54-78B9C86D9890}'),
  -- Lisa's.
  ('{BA2E1889-09B5-4B71-98DA-0BC1E87B251B}', 'Angebot Kanzlei Neumann nachfassen',
   NULL, NULL,
   @heute + INTERVAL 3 DAY + INTERVAL 11 HOUR, @heute + INTERVAL 3 DAY + INTERVAL 690 MINUTE,
   @heute + INTERVAL 3 DAY + INTERVAL 11 HOUR, @heute + INTERVAL 3 DAY + INTERVAL 690 MINUTE,
   0, NULL, -1, NULL, 2, NULL, 15, FALSE, 6, 'IN-20002',
   '{BA2E1889-09B5-4B71-98DA-0BC1E87B251B}'),
  -- Anna, 30 days ago (outside the calendar window), already pushed.
  ('{8AF60A85-AA95-4E82-B421-729CCADA919C}', 'Messe-Nachbereitung', 'Büro', NULL,
   @heute - INTERVAL 30 DAY + INTERVAL 9 HOUR, @heute - INTERVAL 30 DAY + INTERVAL 12 HOUR,
   @heute - INTERVAL 30 DAY + INTERVAL 9 HOUR, @heute - INTERVAL 30 DAY + INTERVAL 12 HOUR,
   0, NULL, -1, NULL, 6, @heute - INTERVAL 30 DAY + INTERVAL 525 MINUTE,
   15, TRUE, 1, NULL, '{8AF60A85-AA95-4E82-B421-729CCADA919C}'),
  -- Anna, 400 days ahead (beyond the calendar window).
  ('{35E65F89-912C-4D44-BDC1-DF3E150AE745}', 'Jahresgespräch', 'Büro Geschäftsführung',
   NULL,
   @heute + INTERVAL 400 DAY + INTERVAL 10 HOUR, @heute + INTERVAL 400 DAY + INTERVAL 11 HOUR,
   @heute + INTERVAL 400 DAY + INTERVAL 10 HOUR, @heute + INTERVAL 400 DAY + INTERVAL 11 HOUR,
   0, NULL, -1, NULL, 2, NULL, 15, FALSE, 1, NULL,
   '{35E65F89-912C-4D44-BDC1-DF3E150AE745}'),
  -- Anna's weekly series: twelve Mondays 09:00-10:00 from two weeks ago.
  ('{A122887A-2837-4F7C-AE46-3406C3683060}', 'Wochenplanung Vertrieb',
   'Besprechungsraum "Rhein"', 'Offene Angebote und Termine der Woche.',
   @serie, @serie + INTERVAL 1 HOUR,
   @serie, @serie + INTERVAL 11 WEEK + INTERVAL 1 HOUR,
   1, NULL, -1, 'FREQ=WEEKLY;BYDAY=MO;COUNT=12', 6, NULL, 15, FALSE, 1, NULL,
   '{A122887A-2837-4F7C-AE46-3406C3683060}'),
  -- ... its fourth occurrence (index 3) is cancelled ...
  ('{16A8142F-D3B5-4FCE-A193-985B01AD6FE6}', 'Wochenplanung Vertrieb',
   'Besprechungsraum "Rhein"', 'Offene Angebote und Termine der Woche.',
   @serie + INTERVAL 3 WEEK, @serie + INTERVAL 3 WEEK + INTERVAL 1 HOUR,
   @serie + INTERVAL 3 WEEK, @serie + INTERVAL 3 WEEK + INTERVAL 1 HOUR,
   3, '{A122887A-2837-4F7C-AE46-3406C3683060}', 3, NULL, 6, NULL, 15, FALSE, 1, NULL,
   '{16A8142F-D3B5-4FCE-A193-985B01AD6FE6}'),
  -- ... and its fifth (index 4) moves to Tuesday 14:00.
  ('{B3ECDDC7-4E48-4312-9248-A19582516760}', 'Wochenplanung Vertrieb (verschoben)',
   'Besprechungsraum "Rhein"', 'Montag ist Messeaufbau, daher Dienstag.',
   @serie + INTERVAL 4 WEEK + INTERVAL 1 DAY + INTERVAL 5 HOUR,
   @serie + INTERVAL 4 WEEK + INTERVAL 1 DAY + INTERVAL 6 HOUR,
   @serie + INTERVAL 4 WEEK + INTERVAL 1 DAY + INTERVAL 5 HOUR,
   @serie + INTERVAL 4 WEEK + INTERVAL 1 DAY + INTERVAL 6 HOUR,
   4, '{A122887A-2837-4F7C-AE46-3406C3683060}', 4, NULL, 6, NULL, 15, FALSE, 1, NULL,
   '{B3ECDDC7-4E48-4312-9248-A19582516760}'),
  -- Jörg's monthly series, written with the "RRULE:" prefix.
  ('{A2894D65-AAFF-45DC-ACE2-5EFE5009F657}', 'Monatsabschluss Technik', 'Werkstatt',
   'Wartungsberichte des Vormonats abschließen.',
   @monat, @monat + INTERVAL 1 HOUR,
   @monat, @monat + INTERVAL 5 MONTH + INTERVAL 1 HOUR,
   1, NULL, -1, 'RRULE:FREQ=MONTHLY;BYMONTHDAY=1;COUNT=6', 2, NULL, 15, FALSE, 2, NULL,
   '{A2894D65-AAFF-45DC-ACE2-5EFE5009F657}');

INSERT INTO Aufgaben (Titel, Beschreibung, FaelligAm, Prioritaet, Erledigt, Mitarbeiter,
                      Datensatz)
VALUES
  ('Preisliste 2027 an Stammkunden senden', NULL, @heute + INTERVAL 10 DAY + INTERVAL 12 HOUR,
   2, FALSE, 1, NULL),
  ('Mahnung Schmitz Immobilien prüfen', 'Zwei Rechnungen offen, Kunde gesperrt.',
   @heute + INTERVAL 1 DAY + INTERVAL 16 HOUR, 1, FALSE, 4, 'Kunde: 10008');

INSERT INTO Notizen (Titel, Notiz, Datum, Mitarbeiter, Datensatz) VALUES
  ('Lieferhinweis Bäckerei Becker',
   '{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Kunde w\\''fcnscht Lieferung vor 8 Uhr, Hintereingang.\\par}',
   NOW() - INTERVAL 6 DAY, 1, 'Kunde: 10001');

INSERT INTO Dokumente (Dateiname, Dateibeschreibung, Pfad, Datensatz, Datum, Mitarbeiter)
VALUES
  ('Angebot_260001.pdf', 'Angebot Kaffeesortiment', 'pubDocs\\Angebote',
   'Vorgang: 260001', NOW() - INTERVAL 5 DAY, 1),
  ('Aufmass_Tagungsraeume.jpg', 'Aufmaß Tagungsräume Hotel Zur Post', 'pubDocs\\Projekte',
   'Kunde: 10006', NOW() - INTERVAL 1 DAY, 6);

INSERT INTO Wiedervorlage (Element, Datensatz, Datum, Grund, Erledigt, Mitarbeiter) VALUES
  ('Angebot 260001 Bäckerei Becker', 'Vorgang: 260001',
   @heute + INTERVAL 9 DAY + INTERVAL 9 HOUR, 'Angebot nachfassen', FALSE, 1);

-- ---------------------------------------------------------------------------------
-- Messages: one to everyone, one to Anna alone, one to the sales group (with an
-- embedded picture), a read mail for Jörg and one to the service group.

INSERT INTO Nachrichten
  (RecId, Nachrichtentyp, Datum, Absender, AbsenderName, Empfaenger, Betreff, Nachricht,
   Mitarbeiter, Gruppe, Gelesen, Ordner)
VALUES
  (1, 20, NOW() - INTERVAL 26 HOUR, 'soeren.koehler@demo-handel.de', 'KÖHLER',
   'Alle', 'Inventur am Monatsende',
   '<html><body><p>Liebe Kolleginnen und Kollegen,</p><p>die Inventur findet wie angekündigt statt. Das Lager ist an dem Tag geschlossen.</p><p>Grüße<br>Sören Köhler</p></body></html>',
   -1, NULL, FALSE, 'Posteingang'),
  (2, 20, NOW() - INTERVAL 3 HOUR, 'lisa.fuchs@demo-handel.de', 'FUCHS', 'anna',
   'Rückruf Frau Becker',
   '<html><body><p>Hallo Anna,</p><p>Frau Becker (Bäckerei Becker) bittet um Rückruf wegen des Angebots 260001.</p><p>Lisa</p></body></html>',
   1, NULL, FALSE, 'Posteingang'),
  (3, 20, NOW() - INTERVAL 50 HOUR, 'soeren.koehler@demo-handel.de', 'KÖHLER',
   'Vertrieb', 'Neue Preisliste ab Januar',
   '<html><body><p><img src="cid:logo@demo-handel.de" alt="Logo"></p><p>Die neue Preisliste gilt ab 1. Januar. Staffelpreise für Kopierpapier wurden angepasst.</p></body></html>',
   -999, 'Vertrieb', FALSE, 'Posteingang'),
  (4, 1, NOW() - INTERVAL 4 DAY, 'service@weber-elektro.de', 'Weber Elektrotechnik',
   'joerg.mueller@demo-handel.de', 'Drucker zeigt Fehler E-204',
   '<html><body><p>Guten Tag Herr Müller,</p><p>unser MFD 4500 meldet seit heute früh den Fehler E-204. Können Sie diese Woche vorbeikommen?</p><p>Mit freundlichen Grüßen<br>Stefan Weber</p></body></html>',
   2, NULL, TRUE, 'Posteingang'),
  (5, 20, NOW() - INTERVAL 20 HOUR, 'bernd.weiss@demo-handel.de', 'WEISS', 'Technik',
   'Ersatzteile eingetroffen',
   '<html><body><p>Die Tonerkassetten für den MFD 4500 sind da, Regal C3.</p></body></html>',
   -999, 'Technik', FALSE, 'Posteingang');

-- The picture that message 3 embeds (a 1 × 1 PNG).
INSERT INTO NachrichtenAnhaenge (Mail, CID, Dateiname, MimeType, Groesse, Data, ExternalFile)
VALUES
  (3, '<logo@demo-handel.de>', 'logo.png', 'image/png', 69,
   X'89504E470D0A1A0A0000000D4948445200000001000000010802000000907753DE0000000C49444154789C633820A50D0002A30106C5FA9DA80000000049454E44AE426082',
   '');

-- ---------------------------------------------------------------------------------
-- Settings of the client (Mitarbeiter -1) and one of Anna's.

INSERT INTO Einstellungen (Optionsname, Optionswert, Mitarbeiter) VALUES
  ('Firmenname', 'Demo Handels GmbH', -1),
  ('Firmenanschrift', 'Am Kölner Brett 8, 50825 Köln', -1),
  ('Waehrung', 'EUR', -1),
  ('Mehrwertsteuer', '19', -1),
  ('MehrwertsteuerErmaessigt', '7', -1),
  ('NaechsteVorgangsnummer', '260003', -1),
  ('Startansicht', 'Kalender', 1);

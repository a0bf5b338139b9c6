// Statements written for the former engine keep their meaning on MariaDB.
#include <gtest/gtest.h>

#include "platform/db/Dialect.h"

using platform::db::ReturnsRows;
using platform::db::TranslateStatement;

TEST(Dialect, TranslatesOnlyOutsideLiteralsNamesAndComments) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM Kunden TOP 10", "SELECT * FROM Kunden LIMIT 10"},
      {"select * from Kunden top 5;", "select * from Kunden LIMIT 5;"},
      {"SELECT * FROM Kunden TOP 10 ORDER BY Name", "SELECT * FROM Kunden TOP 10 ORDER BY Name"},
      {"SELECT 'TOP 10' FROM t", "SELECT 'TOP 10' FROM t"},
      {"SELECT * FROM t WHERE a = 'x TOP 1'", "SELECT * FROM t WHERE a = 'x TOP 1'"},
      {"SELECT CAST(Notiz AS MEMO) FROM t", "SELECT CAST(Notiz AS CHAR) FROM t"},
      {"SELECT cast( Bild as blob ) FROM t", "SELECT cast( Bild as BINARY ) FROM t"},
      {"SELECT CAST((SELECT a AS MEMO) AS MEMO)", "SELECT CAST((SELECT a AS MEMO) AS CHAR)"},
      {"SELECT x AS MEMO FROM t", "SELECT x AS MEMO FROM t"},
      {"SELECT 'it''s CAST(x AS MEMO)' FROM t", "SELECT 'it''s CAST(x AS MEMO)' FROM t"},
      {"SELECT `CAST(x AS MEMO)` FROM t", "SELECT `CAST(x AS MEMO)` FROM t"},
      {"SELECT a FROM t -- TOP 3", "SELECT a FROM t -- TOP 3"},
      {"SELECT a FROM t /* TOP 3 */", "SELECT a FROM t /* TOP 3 */"},
      {"SELECT 'a\\'b' FROM t TOP 2", "SELECT 'a\\'b' FROM t LIMIT 2"},
      {"SELECT Name FROM t WHERE Name = 'unterminated TOP 1",
       "SELECT Name FROM t WHERE Name = 'unterminated TOP 1"},
  };
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(TranslateStatement(statement), expected) << statement;
  }
}

TEST(Dialect, QuotesTheNameKeyWhereMariaDbReadsAKeyword) {
  const std::pair<const char*, const char*> cases[] = {
      {"UPDATE Termine SET Key = SynchId WHERE SynchId = 'x'",
       "UPDATE Termine SET `Key` = SynchId WHERE SynchId = 'x'"},
      {"DELETE FROM Termine WHERE key = 'Key'", "DELETE FROM Termine WHERE `key` = 'Key'"},
      {"SELECT t.Key, Keys, KeyField FROM Termine t",
       "SELECT t.`Key`, Keys, KeyField FROM Termine t"},
      {"(SELECT Key FROM a) UNION (SELECT Key FROM b)",
       "(SELECT `Key` FROM a) UNION (SELECT `Key` FROM b)"},
      {"INSERT INTO t (Key) VALUES (1) ON DUPLICATE KEY UPDATE Key = 2",
       "INSERT INTO t (`Key`) VALUES (1) ON DUPLICATE KEY UPDATE `Key` = 2"},
      {"SELECT * FROM t USE KEY (i) WHERE `Key` = 1",
       "SELECT * FROM t USE KEY (i) WHERE `Key` = 1"},
      {"SELECT a FROM t -- Key", "SELECT a FROM t -- Key"},
      {"SELECT * FROM t FORCE KEY (i) IGNORE KEY (j)",
       "SELECT * FROM t FORCE KEY (i) IGNORE KEY (j)"},
      {"REPLACE INTO t (Key) VALUES ('a')", "REPLACE INTO t (`Key`) VALUES ('a')"},
      {"WITH k AS (SELECT Key FROM t) SELECT * FROM k",
       "WITH k AS (SELECT `Key` FROM t) SELECT * FROM k"},
      {"SELECT Nr AS Key FROM t", "SELECT Nr AS `Key` FROM t"},
      {"SELECT \"Key\", 'Key', `Key` FROM t", "SELECT \"Key\", 'Key', `Key` FROM t"},
      {"CREATE TABLE t (Nr INT, KEY (Nr))", "CREATE TABLE t (Nr INT, KEY (Nr))"},
      {"ALTER TABLE t ADD KEY (Nr)", "ALTER TABLE t ADD KEY (Nr)"},
  };
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(TranslateStatement(statement), expected) << statement;
  }
}

TEST(Dialect, CurrentDateArithmeticCountsDays) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM Termine WHERE ActualStart >= CURRENT_DATE - 20 OR ActualFinish >= "
       "CURRENT_DATE - 20",
       "SELECT * FROM Termine WHERE ActualStart >= (CURRENT_DATE - INTERVAL 20 DAY) OR "
       "ActualFinish >= (CURRENT_DATE - INTERVAL 20 DAY)"},
      {"SELECT current_date+7", "SELECT (current_date + INTERVAL 7 DAY)"},
      {"SELECT CURRENT_DATE - x, CURRENT_DATE", "SELECT CURRENT_DATE - x, CURRENT_DATE"},
      {"SELECT 'CURRENT_DATE - 20'", "SELECT 'CURRENT_DATE - 20'"},
      // Where an operator binds to either side, the statement stays as it is.
      {"SELECT CURRENT_DATE - 1.5", "SELECT CURRENT_DATE - 1.5"},
      {"SELECT CURRENT_DATE - 20 * 7", "SELECT CURRENT_DATE - 20 * 7"},
      {"SELECT 5 - CURRENT_DATE - 20", "SELECT 5 - CURRENT_DATE - 20"},
      {"SELECT CURRENT_DATE - 20 DIV 2", "SELECT CURRENT_DATE - 20 DIV 2"},
  };
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(TranslateStatement(statement), expected) << statement;
  }
}

TEST(Dialect, ToldByTheLeadingKeywordWhetherRowsComeBack) {
  EXPECT_TRUE(ReturnsRows("SELECT 1"));
  EXPECT_TRUE(ReturnsRows("  /* note */ (select 1) union (select 2)"));
  EXPECT_TRUE(ReturnsRows("show tables"));
  EXPECT_TRUE(ReturnsRows("-- line\nWITH x AS (SELECT 1) SELECT * FROM x"));
  EXPECT_FALSE(ReturnsRows("UPDATE t SET a = 1"));
  EXPECT_FALSE(ReturnsRows("INSERT INTO t SELECT * FROM u"));
  EXPECT_FALSE(ReturnsRows(""));
  EXPECT_FALSE(ReturnsRows("'SELECT'"));
}

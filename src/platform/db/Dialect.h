// The SQL dialect bridge: statements written for the ERP's former engine, run on MariaDB.
#pragma once

#include <string>
#include <string_view>

namespace platform::db {

// The statement as MariaDB must read it to keep its meaning. Outside string literals,
// quoted names and comments: a trailing "TOP n" (blanks and ";" may follow) becomes
// "LIMIT n", "CAST(x AS MEMO)" becomes "CAST(x AS CHAR)" and "CAST(x AS BLOB)" becomes
// "CAST(x AS BINARY)"; in statements that read or write rows, the name Key (a reserved
// word in MariaDB) goes in backquotes, except where KEY is the keyword (PRIMARY KEY,
// ON DUPLICATE KEY, index hints); "CURRENT_DATE - n" and "CURRENT_DATE + n" count days
// ("(CURRENT_DATE - INTERVAL n DAY)"); keywords in any case. Everything else stays byte for byte.
std::string TranslateStatement(std::string_view statement);

// Whether the statement returns rows, told by its leading keyword (SELECT, SHOW,
// DESCRIBE, DESC, EXPLAIN, WITH, VALUES) after blanks, comments and opening parentheses.
bool ReturnsRows(std::string_view statement);

// A name in backquotes, for names such as `Key` that are reserved words in MariaDB.
std::string QuotedIdentifier(std::string_view name);

}  // namespace platform::db

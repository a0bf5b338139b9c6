// Query parameters go into the statement as SQL literals, outside quotes and comments only;
// MasterFields pairs.
#include "platform/report/data/Data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::report::BindParameters;
using platform::report::MasterFieldPairs;
using platform::report::ParameterValue;
using platform::report::Value;
using platform::text::EncodeDate;
using platform::text::EncodeDateTime;

namespace {

TEST(ReportData, ParametersBecomeLiteralsOutsideQuotesAndComments) {
  const std::vector<ParameterValue> values = {
      {"Nr", Value::OfNumber(42)},
      {"Name", Value::OfText("O'Brien \\ Söhne")},
      {"Seit", Value::OfDateTime(EncodeDate(2024, 3, 7))},
      {"Am", Value::OfDateTime(EncodeDateTime(2024, 3, 7, 9, 5, 0, 0))},
      {"Leer", Value{}},
      {"Ja", Value::OfBoolean(true)},
      {"Betrag", Value::OfNumber(-1.5)},
  };
  const struct {
    std::string Statement, Expected;
  } cases[] = {
      {"SELECT * FROM T WHERE Nr = :Nr", "SELECT * FROM T WHERE Nr = 42"},
      {"WHERE Name = :name AND Seit >= :Seit AND Am < :Am",
       "WHERE Name = 'O''Brien \\\\ Söhne' AND Seit >= '2024-03-07' AND Am < '2024-03-07 09:05'"},
      {"WHERE x IS :Leer OR y = :Ja OR z = :Betrag", "WHERE x IS NULL OR y = 1 OR z = -1.5"},
      {"WHERE a = ':Nr' AND b = \":Nr\" AND `:Nr` = 1",
       "WHERE a = ':Nr' AND b = \":Nr\" AND `:Nr` = 1"},
      {"WHERE a = 'it\\'s :Nr' AND c = :Nr", "WHERE a = 'it\\'s :Nr' AND c = 42"},
      {"SELECT 1 -- :Nr\n, :Nr # :Nr\n/* :Nr */ :Nr", "SELECT 1 -- :Nr\n, 42 # :Nr\n/* :Nr */ 42"},
      {"SELECT a::Nr, :Unbekannt, :Nr1, :Nr", "SELECT a::Nr, :Unbekannt, :Nr1, 42"},
      {"SELECT ':Nr", "SELECT ':Nr"},
  };
  for (const auto& c : cases) EXPECT_EQ(BindParameters(c.Statement, values), c.Expected);
}

TEST(ReportData, MasterFieldPairsAreReadFromTheirText) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(MasterFieldPairs("Nr=KundeNr"), (Pairs{{"Nr", "KundeNr"}}));
  EXPECT_EQ(MasterFieldPairs(" Nr = KundeNr ;Jahr=Jahr;kaputt;"),
            (Pairs{{"Nr", "KundeNr"}, {"Jahr", "Jahr"}}));
  EXPECT_EQ(MasterFieldPairs(""), Pairs{});
}

}  // namespace

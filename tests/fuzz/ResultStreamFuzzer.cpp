// The result-set stream of the recycle bin's work files, read back through its reader:
// a damaged stream is refused with DbError, and what is read never holds more than the
// stream's own bytes could say.
#include <sstream>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/db/Db.h"

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream stream(std::string(fuzz_support::AsText(data, size)));
  platform::db::StoredResult result;
  try {
    result = platform::db::LoadResultStream(stream);
  } catch (const platform::db::DbError&) {
    return 0;
  }
  Require(result.Rows.size() <= size, "no more rows than the stream has bytes");
  std::size_t held = 0;
  for (const auto& column : result.Columns) held += column.Name.size();
  for (const auto& row : result.Rows) {
    Require(row.size() == result.Columns.size(), "every row has a value for every field");
    for (const auto& value : row) held += value ? value->size() : 0;
  }
  Require(held <= size, "names and values are pieces of the stream");
  return 0;
}

// The result-set stream: a query's open result written out and read back.
//
//   KestrixResultSet 1\n
//   fields <count>\n
//   <type name> <size> <name byte count>:<name>\n        one line per field
//   rows <count>\n
//   <byte count>:<bytes>\n  or  -\n                      one line per value, row by row
//
// Values are the server's text of each value (dates "yyyy-mm-dd hh:nn:ss", numbers with
// a decimal point, blobs their bytes); "-" is NULL. Byte counts make any bytes safe.
#include <algorithm>
#include <array>
#include <istream>
#include <ostream>

#include "platform/db/DataSetImpl.h"

namespace platform::db {

namespace {

constexpr const char* kMagic = "KestrixResultSet 1";

struct TypeName {
  FieldType Type;
  std::string_view Name;
};

constexpr std::array<TypeName, 14> kTypeNames = {{
    {FieldType::ftUnknown, "ftUnknown"},
    {FieldType::ftString, "ftString"},
    {FieldType::ftSmallint, "ftSmallint"},
    {FieldType::ftInteger, "ftInteger"},
    {FieldType::ftAutoInc, "ftAutoInc"},
    {FieldType::ftLargeint, "ftLargeint"},
    {FieldType::ftBoolean, "ftBoolean"},
    {FieldType::ftFloat, "ftFloat"},
    {FieldType::ftBCD, "ftBCD"},
    {FieldType::ftDate, "ftDate"},
    {FieldType::ftTime, "ftTime"},
    {FieldType::ftDateTime, "ftDateTime"},
    {FieldType::ftBlob, "ftBlob"},
    {FieldType::ftMemo, "ftMemo"},
}};

void WriteCounted(std::ostream& stream, std::string_view bytes) {
  stream << bytes.size() << ':';
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void RaiseBadStream() {
  throw DbError("Der Ergebnisdatenstrom ist ungültig");
}

void Expect(std::istream& stream, char expected) {
  if (stream.get() != expected) RaiseBadStream();
}

std::string ReadWord(std::istream& stream) {
  std::string word;
  if (!(stream >> word)) RaiseBadStream();
  return word;
}

std::int64_t ReadNumber(std::istream& stream) {
  std::int64_t number = 0;
  if (!(stream >> number) || number < 0) RaiseBadStream();
  return number;
}

// Read in pieces, so that a damaged count cannot ask for more memory than the stream holds.
std::string ReadCounted(std::istream& stream) {
  constexpr std::int64_t kPiece = 1 << 20;
  std::int64_t left = ReadNumber(stream);
  Expect(stream, ':');
  std::string bytes;
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min(left, kPiece));
    const std::size_t start = bytes.size();
    bytes.resize(start + piece);
    if (!stream.read(bytes.data() + start, static_cast<std::streamsize>(piece))) RaiseBadStream();
    left -= static_cast<std::int64_t>(piece);
  }
  return bytes;
}

void ExpectWord(std::istream& stream, std::string_view word) {
  if (ReadWord(stream) != word) RaiseBadStream();
}

FieldType TypeFromName(std::string_view name) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.Name == name) return entry.Type;
  }
  RaiseBadStream();
}

}  // namespace

std::string_view FieldTypeName(FieldType type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.Type == type) return entry.Name;
  }
  return "ftUnknown";
}

void Query::SaveToStream(std::ostream& stream) const {
  CheckActive();
  impl_->RequireStoredRows();  // the stream starts with the number of rows
  stream << kMagic << "\nfields " << impl_->Columns.size() << '\n';
  for (const ColumnInfo& column : impl_->Columns) {
    stream << FieldTypeName(column.Type) << ' ' << column.Size << ' ';
    WriteCounted(stream, column.Name);
    stream << '\n';
  }
  const RowStore& rows = impl_->Rows;
  stream << "rows " << rows.Size() << '\n';
  for (std::size_t row = 0; row < rows.Size(); ++row) {
    for (std::size_t column = 0; column < impl_->Columns.size(); ++column) {
      const ValueView value = rows.Get(row, column);
      if (value) {
        WriteCounted(stream, *value);
      } else {
        stream << '-';
      }
      stream << '\n';
    }
  }
  if (!stream) throw DbError("Der Ergebnisdatenstrom lässt sich nicht schreiben");
}

StoredResult LoadResultStream(std::istream& stream) {
  std::string magic;
  if (!std::getline(stream, magic) || magic != kMagic) RaiseBadStream();
  StoredResult result;
  ExpectWord(stream, "fields");
  const std::int64_t fieldCount = ReadNumber(stream);
  for (std::int64_t i = 0; i < fieldCount; ++i) {
    StoredResult::Column column;
    column.Type = TypeFromName(ReadWord(stream));
    column.Size = ReadNumber(stream);
    Expect(stream, ' ');
    column.Name = ReadCounted(stream);
    result.Columns.push_back(std::move(column));
  }
  ExpectWord(stream, "rows");
  const std::int64_t rowCount = ReadNumber(stream);
  // Every row takes bytes of the stream for its values, so the stream's end stops a count
  // that claims more; rows without fields would take none and stop nothing.
  if (fieldCount == 0 && rowCount > 0) RaiseBadStream();
  for (std::int64_t r = 0; r < rowCount; ++r) {
    auto& row = result.Rows.emplace_back();
    for (std::int64_t i = 0; i < fieldCount; ++i) {
      stream >> std::ws;
      if (stream.peek() == '-') {
        stream.get();
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(ReadCounted(stream));
      }
    }
  }
  return result;
}

}  // namespace platform::db

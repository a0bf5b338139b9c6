// The field-type mapping: which field type and size a result column gets.
#include "platform/db/DataSetImpl.h"

namespace platform::db {

namespace {

constexpr unsigned kBinaryCharset = 63;

bool IsBinary(const MYSQL_FIELD& field) {
  return field.charsetnr == kBinaryCharset;
}

FieldType IntegerType(const MYSQL_FIELD& field) {
  if (field.flags & AUTO_INCREMENT_FLAG) return FieldType::ftAutoInc;
  // An unsigned INT holds values beyond the 32-bit range.
  if (field.flags & UNSIGNED_FLAG) return FieldType::ftLargeint;
  return FieldType::ftInteger;
}

FieldType TypeOf(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
      return field.length == 1 ? FieldType::ftBoolean : FieldType::ftSmallint;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
      return FieldType::ftSmallint;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
      return IntegerType(field);
    case MYSQL_TYPE_LONGLONG:
      return FieldType::ftLargeint;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return FieldType::ftFloat;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return FieldType::ftBCD;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return FieldType::ftDate;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return FieldType::ftDateTime;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      return FieldType::ftTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
      // A _bin collation sets the binary flag on text columns too; only the binary
      // character set makes a blob.
      return IsBinary(field) ? FieldType::ftBlob : FieldType::ftMemo;
    case MYSQL_TYPE_GEOMETRY:
      return FieldType::ftBlob;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      // BINARY and VARBINARY, also what "CAST(x AS BINARY)" gives, hold bytes.
      return IsBinary(field) ? FieldType::ftBlob : FieldType::ftString;
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_NULL:
      return FieldType::ftString;
    default:
      return FieldType::ftUnknown;
  }
}

// The server reports the length of a character column in bytes of its character set.
std::int64_t CharactersOf(const MYSQL_FIELD& field) {
  const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(field.charsetnr);
  const unsigned bytesPerCharacter = charset && charset->char_maxlen > 0 ? charset->char_maxlen : 1;
  return static_cast<std::int64_t>(field.length / bytesPerCharacter);
}

std::int64_t SizeOf(const MYSQL_FIELD& field, FieldType type) {
  switch (type) {
    case FieldType::ftString:
      return CharactersOf(field);
    case FieldType::ftBlob:
    case FieldType::ftMemo:
      return static_cast<std::int64_t>(field.length);
    case FieldType::ftBCD:
      return field.decimals;
    default:
      return 0;
  }
}

}  // namespace

ColumnInfo ColumnInfoOf(const MYSQL_FIELD& field) {
  ColumnInfo info;
  info.Name.assign(field.name, field.name_length);
  info.Type = TypeOf(field);
  info.Size = SizeOf(field, info.Type);
  info.PrimaryKey = (field.flags & PRI_KEY_FLAG) != 0;
  info.AutoIncrement = (field.flags & AUTO_INCREMENT_FLAG) != 0;
  // A computed column belongs to no table and cannot be written back.
  info.ReadOnly = info.AutoIncrement || field.org_table_length == 0;
  return info;
}

}  // namespace platform::db

#include "platform/db/RowStore.h"

namespace platform::db {

void RowStore::Load(ResultHandle result) {
  Clear();
  columns_ = mysql_num_fields(result.get());
  const std::size_t count = mysql_num_rows(result.get());
  lengths_.resize(count * columns_);
  rows_.reserve(count);
  unsigned long* lengths = lengths_.data();
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* fetched = mysql_fetch_lengths(result.get());
    std::copy(fetched, fetched + columns_, lengths);
    rows_.push_back({.Cells = row, .Lengths = lengths});
    lengths += columns_;
  }
  result_ = std::move(result);
}

void RowStore::Clear() {
  rows_.clear();
  lengths_.clear();
  owned_.clear();
  result_.reset();
  columns_ = 0;
}

ValueView RowStore::Get(std::size_t row, std::size_t column) const {
  const RowRef& ref = rows_[row];
  if (ref.Owned) {
    const Value& value = (*ref.Owned)[column];
    if (!value) return std::nullopt;
    return std::string_view(*value);
  }
  if (!ref.Cells[column]) return std::nullopt;
  return std::string_view(ref.Cells[column], ref.Lengths[column]);
}

Row RowStore::Copy(std::size_t row) const {
  Row values;
  const std::size_t columns = rows_[row].Owned ? rows_[row].Owned->size() : columns_;
  values.reserve(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const ValueView value = Get(row, column);
    values.push_back(value ? Value(std::string(*value)) : std::nullopt);
  }
  return values;
}

const Row& RowStore::Keep(Row values) {
  return owned_.emplace_back(std::move(values));
}

void RowStore::Replace(std::size_t row, Row values) {
  rows_[row] = {.Owned = &Keep(std::move(values))};
}

void RowStore::Append(Row values) {
  rows_.push_back({.Owned = &Keep(std::move(values))});
}

void RowStore::Erase(std::size_t row) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

}  // namespace platform::db

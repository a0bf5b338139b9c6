// The rows of a dataset. Rows that the server sent stay where the client library stored
// them, looked at in place, so that a large result is not held twice; rows written back
// by a table are kept as copies of their own. Internal to the layer.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"

namespace platform::db {

// A value as the server writes it in its text protocol; nullopt is NULL.
using Value = std::optional<std::string>;
using ValueView = std::optional<std::string_view>;
using Row = std::vector<Value>;

class RowStore {
 public:
  // Takes over a stored result and its rows.
  void Load(ResultHandle result);
  void Clear();

  std::size_t Size() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  ValueView Get(std::size_t row, std::size_t column) const;
  Row Copy(std::size_t row) const;

  void Replace(std::size_t row, Row values);
  void Append(Row values);
  void Erase(std::size_t row);

 private:
  // A row of the result (Cells, Lengths) or a row of its own (Owned).
  struct RowRef {
    char** Cells = nullptr;
    const unsigned long* Lengths = nullptr;
    const Row* Owned = nullptr;
  };

  const Row& Keep(Row values);

  ResultHandle result_;
  std::size_t columns_ = 0;
  std::vector<unsigned long> lengths_;  // row after row; the library keeps one row's only
  std::vector<RowRef> rows_;
  std::deque<Row> owned_;  // a deque, so that kept rows never move
};

}  // namespace platform::db

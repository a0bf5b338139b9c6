// A field of a dataset: one column of its result, read from and written to the
// dataset's current record. Internal to the layer.
#pragma once

#include "platform/db/DataSetImpl.h"

namespace platform::db {

class ResultField : public Field {
 public:
  ResultField(DataSetState& owner, int index) : owner_(owner), index_(index) {}

  const std::string& FieldName() const override { return Info().Name; }
  FieldType DataType() const override { return Info().Type; }
  std::int64_t Size() const override { return Info().Size; }
  bool ReadOnly() const override { return Info().ReadOnly; }

  bool IsNull() const override { return !Raw().has_value(); }
  std::string AsString() const override;
  std::string_view ServerText() const override { return Raw().value_or(std::string_view()); }
  int AsInteger() const override;
  std::int64_t AsLargeInt() const override;
  double AsFloat() const override;
  bool AsBoolean() const override;
  text::TDateTime AsDateTime() const override;
  void SaveToFile(const std::string& path) const override;
  void SaveToStream(std::ostream& stream) const override;

  void SetAsString(const std::string& value) override;
  void SetAsInteger(int value) override;
  void SetAsFloat(double value) override;
  void SetAsBoolean(bool value) override;
  void SetAsDateTime(text::TDateTime value) override;
  void Clear() override;

 private:
  const ColumnInfo& Info() const { return owner_.Columns[index_]; }
  ValueView Raw() const { return owner_.CurrentValue(index_); }
  void Assign(Value value) { owner_.SetValue(index_, std::move(value)); }

  DataSetState& owner_;
  int index_;
};

}  // namespace platform::db

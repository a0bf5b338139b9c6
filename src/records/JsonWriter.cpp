#include "records/JsonWriter.h"

#include <cmath>
#include <stdexcept>

#include "platform/text/Text.h"

std::string JsonNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // The regional number text, with the point that JSON needs instead of the comma.
  std::string text = platform::text::FloatToStr(value);
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  return text;
}

void JsonWriter::BeginObject() {
  Begin('{');
}
void JsonWriter::EndObject() {
  End('}');
}
void JsonWriter::BeginArray() {
  Begin('[');
}
void JsonWriter::EndArray() {
  End(']');
}

void JsonWriter::Name(std::string_view name) {
  BeforeValue();
  platform::text::AppendJsonQuoted(text_, name);
  text_ += ':';
  afterName_ = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  platform::text::AppendJsonQuoted(text_, value);
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void JsonWriter::Number(double value) {
  BeforeValue();
  text_ += JsonNumberText(value);
}

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

JsonWriter::Mark JsonWriter::Here() const {
  return {text_.size(), hasElement_.size(), !hasElement_.empty() && hasElement_.back(), afterName_};
}

void JsonWriter::Rewind(const Mark& mark) {
  text_.resize(mark.Length);
  hasElement_.resize(mark.Depth);
  if (!hasElement_.empty()) hasElement_.back() = mark.HadElement;
  afterName_ = mark.AfterName;
}

std::string JsonWriter::Take() {
  std::string text = std::move(text_);
  text_.clear();
  hasElement_.clear();
  afterName_ = false;
  return text;
}

void JsonWriter::BeforeValue() {
  if (afterName_) {
    afterName_ = false;
    return;
  }
  if (hasElement_.empty()) return;
  if (hasElement_.back()) text_ += ',';
  hasElement_.back() = true;
}

void JsonWriter::Begin(char bracket) {
  BeforeValue();
  text_ += bracket;
  hasElement_.push_back(false);
}

void JsonWriter::End(char bracket) {
  if (hasElement_.empty()) throw std::logic_error("JsonWriter: no open object or array");
  text_ += bracket;
  hasElement_.pop_back();
}

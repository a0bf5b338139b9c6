/*
 * Builds JSON text by appending to one buffer that can keep room in front of the text. A stack
 * records, for each open object or array, whether it already has an element, and a flag notes that
 * a name was just written; BeforeValue reads both to place commas. Here and Rewind undo what
 * followed a mark, and ReplaceFront swaps the text's opening bytes. Take and TakeWithRoom hand the
 * buffer over and empty the writer.
 */
#include "records/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

std::string JsonNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // The regional number text, with the point that JSON needs instead of the comma.
  return std::string(platform::text::FloatText(value, '.').View());
}

JsonWriter::JsonWriter(std::size_t roomInFront) {
  // The room's bytes are never part of the text; blanks make them harmless to look at.
  text_.Buffer.assign(roomInFront, ' ');
  text_.Start = roomInFront;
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
  platform::text::AppendJsonQuoted(text_.Buffer, name);
  text_.Buffer += ':';
  afterName_ = true;
}

// The caller's text is appended unchecked, so it must already be a quoted and escaped JSON string.
void JsonWriter::QuotedName(std::string_view quotedName) {
  BeforeValue();
  text_.Buffer += quotedName;
  text_.Buffer += ':';
  afterName_ = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  platform::text::AppendJsonQuoted(text_.Buffer, value);
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  // 24 bytes hold any int64; the longest, -9223372036854775808, takes 20 characters, so to_chars
  // cannot run out of room.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text_.Buffer.append(digits, end);
}

void JsonWriter::Number(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    text_.Buffer += "null";
    return;
  }
  text_.Buffer += platform::text::FloatText(value, '.').View();
}

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  text_.Buffer += value ? "true" : "false";
}

void JsonWriter::Base64(std::string_view bytes) {
  BeforeValue();
  text_.Buffer += '"';
  platform::text::AppendBase64(text_.Buffer, bytes);
  text_.Buffer += '"';
}

JsonWriter::Mark JsonWriter::Here() const {
  return {text_.Buffer.size(), hasElement_.size(), !hasElement_.empty() && hasElement_.back(),
          afterName_};
}

// Example: a mark taken before the first record of an array holds HadElement false. Rewinding to
// it cuts the record and restores that flag, so the next record gets no leading comma.
void JsonWriter::Rewind(const Mark& mark) {
  text_.Buffer.resize(mark.Length);
  hasElement_.resize(mark.Depth);
  if (!hasElement_.empty()) hasElement_.back() = mark.HadElement;
  afterName_ = mark.AfterName;
}

void JsonWriter::ReplaceFront(std::size_t length, std::string_view text) {
  if (length > Text().size()) throw std::logic_error("JsonWriter: nothing to replace there");
  text_.Start += length;
  text_.Prepend(text);
}

std::string JsonWriter::Take() {
  platform::text::TextWithRoom text = TakeWithRoom();
  text.Buffer.erase(0, text.Start);
  return std::move(text.Buffer);
}

platform::text::TextWithRoom JsonWriter::TakeWithRoom() {
  platform::text::TextWithRoom text = std::move(text_);
  text_ = {};
  hasElement_.clear();
  afterName_ = false;
  return text;
}

// No comma goes directly after a name or at the top level; otherwise one goes before every element
// but the first of the innermost open container.
void JsonWriter::BeforeValue() {
  if (afterName_) {
    afterName_ = false;
    return;
  }
  if (hasElement_.empty()) return;
  if (hasElement_.back()) text_.Buffer += ',';
  hasElement_.back() = true;
}

void JsonWriter::Begin(char bracket) {
  BeforeValue();
  text_.Buffer += bracket;
  hasElement_.push_back(false);
}

// Only checks that some container is open; the bracket is not matched against the one Begin wrote.
void JsonWriter::End(char bracket) {
  if (hasElement_.empty()) throw std::logic_error("JsonWriter: no open object or array");
  text_.Buffer += bracket;
  hasElement_.pop_back();
}

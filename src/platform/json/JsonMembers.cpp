#include "platform/json/Json.h"

#include <nlohmann/json.hpp>

namespace platform::json {

namespace {

using Json = nlohmann::json;

// Walks the parser's events and keeps only what a top-level object says directly: a
// nested object or array is one member of its kind, whose contents are passed over.
class TopLevelMembers : public nlohmann::json_sax<Json> {
 public:
  std::vector<JsonMember> Members;

  bool null() override { return Value(JsonKind::Null, {}); }
  bool boolean(bool value) override { return Value(value ? JsonKind::True : JsonKind::False, {}); }
  bool number_integer(number_integer_t value) override {
    return Value(JsonKind::Number, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Value(JsonKind::Number, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& written) override {
    return Value(JsonKind::Number, written);
  }
  bool string(string_t& value) override { return Value(JsonKind::String, value); }
  bool binary(binary_t&) override { return Value(JsonKind::Null, {}); }  // not in JSON text

  bool start_object(std::size_t) override { return Open(JsonKind::Object); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonKind::Array); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (InTopLevelObject()) name_ = name;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool InTopLevelObject() const { return depth_ == 1 && topIsObject_; }

  bool Value(JsonKind kind, std::string text) {
    if (InTopLevelObject()) Members.push_back({name_, kind, std::move(text)});
    return true;
  }
  bool Open(JsonKind kind) {
    if (depth_ == 0) topIsObject_ = kind == JsonKind::Object;
    Value(kind, {});
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  std::string name_;
};

}  // namespace

std::vector<JsonMember> ReadTopLevelMembers(const std::string& body) {
  TopLevelMembers walker;
  if (!Json::sax_parse(body, &walker)) return {};
  return walker.Members;
}

}  // namespace platform::json

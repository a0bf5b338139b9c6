// The JSON layer: reading JSON text (nlohmann-json underneath). What the system's code may
// rely on: the top-level members of an object in the order written, a repeated name as
// often as it occurs, numbers as written, strings decoded; nested values are one member of
// their kind. The system's JSON output has its own writer (records/JsonWriter).
#pragma once

#include <string>
#include <vector>

namespace platform::json {

enum class JsonKind { Number, String, True, False, Null, Array, Object };

struct JsonMember {
  std::string Name;
  JsonKind Kind;
  // A number as written, a string's decoded value; empty for the other kinds.
  std::string Text;
};

// The top-level members of the text in the order written, a repeated name as often as it
// occurs; none when the body is not one valid JSON value or that value is no object.
std::vector<JsonMember> ReadTopLevelMembers(const std::string& text);

}  // namespace platform::json

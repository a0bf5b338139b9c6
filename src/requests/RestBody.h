// The members of a JSON object sent as the body of a REST record write.
#pragma once

#include <string>
#include <vector>

enum class JsonKind { Number, String, True, False, Null, Array, Object };

struct RestBodyMember {
  std::string Name;
  JsonKind Kind;
  // A number as written, a string's decoded value; empty for the other kinds.
  std::string Text;
};

// The top-level members of the body in the order written, a repeated name as often as it
// occurs; none when the body is not one valid JSON value or that value is no object.
std::vector<RestBodyMember> ReadRestBodyMembers(const std::string& body);

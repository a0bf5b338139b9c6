#include <gtest/gtest.h>

#include "platform/json/Json.h"

using namespace platform::json;

namespace {

struct Expected {
  std::string Name;
  JsonKind Kind;
  std::string Text;
};

void ExpectMembers(const std::string& body, const std::vector<Expected>& expected) {
  SCOPED_TRACE(body);
  const std::vector<JsonMember> members = ReadTopLevelMembers(body);
  ASSERT_EQ(members.size(), expected.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].Name, expected[i].Name) << i;
    EXPECT_EQ(members[i].Kind, expected[i].Kind) << i;
    EXPECT_EQ(members[i].Text, expected[i].Text) << i;
  }
}

TEST(JsonMembers, MembersComeInTheOrderWrittenWithRepeatedNamesKept) {
  ExpectMembers(R"({"Ort":"Köln","Name":"A","ort":"Bonn","Name":"B"})",
                {{"Ort", JsonKind::String, "Köln"},
                 {"Name", JsonKind::String, "A"},
                 {"ort", JsonKind::String, "Bonn"},
                 {"Name", JsonKind::String, "B"}});
}

TEST(JsonMembers, NumbersKeepTheTextAsWritten) {
  ExpectMembers(R"({"a":12.70,"b":1e2,"c":-5,"d":0,"e":12345678901234567890123,"f":1.5E-7})",
                {{"a", JsonKind::Number, "12.70"},
                 {"b", JsonKind::Number, "1e2"},
                 {"c", JsonKind::Number, "-5"},
                 {"d", JsonKind::Number, "0"},
                 {"e", JsonKind::Number, "12345678901234567890123"},
                 {"f", JsonKind::Number, "1.5E-7"}});
}

TEST(JsonMembers, StringsAreDecoded) {
  ExpectMembers(R"({"a":"x\/y","b":"x\\/y","c":"\"q\"","d":"\u00e4\n"})",
                {{"a", JsonKind::String, "x/y"},
                 {"b", JsonKind::String, "x\\/y"},
                 {"c", JsonKind::String, "\"q\""},
                 {"d", JsonKind::String, "ä\n"}});
}

TEST(JsonMembers, NestedValuesAreOneMemberWhoseInsideIsPassedOver) {
  ExpectMembers(R"({"a":{"b":1,"c":[1,{"d":2}]},"e":[],"f":null,"g":true,"h":false,"i":3})",
                {{"a", JsonKind::Object, ""},
                 {"e", JsonKind::Array, ""},
                 {"f", JsonKind::Null, ""},
                 {"g", JsonKind::True, ""},
                 {"h", JsonKind::False, ""},
                 {"i", JsonKind::Number, "3"}});
}

TEST(JsonMembers, AnythingButOneValidObjectGivesNoMembers) {
  for (const char* body :
       {"", "   ", "[1,2]", R"(["a",{"b":1}])", R"("text")", "17", "null", R"({"a":1)",
        R"({"a":1} x)", R"({"a":1}{"b":2})", "{a:1}", R"({"a":"\ud800"})"}) {
    EXPECT_TRUE(ReadTopLevelMembers(body).empty()) << body;
  }
  EXPECT_TRUE(ReadTopLevelMembers("{}").empty());
  EXPECT_EQ(ReadTopLevelMembers(" \r\n{\"a\":1}\n").size(), 1u);
}

}  // namespace

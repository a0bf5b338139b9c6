#include "records/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(JsonNumberText, FifteenDigitsWithPointAndExponentForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {2.5, "2.5"},
      {3, "3"},
      {0.1, "0.1"},
      {-12.75, "-12.75"},
      {0, "0"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {-2.5e-10, "-2.5E-10"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(JsonNumberText(value), expected) << value;
}

TEST(JsonWriter, WritesCompactObjectsAndArrays) {
  JsonWriter json;
  json.BeginObject();
  json.Name("succeed");
  json.Boolean(true);
  json.Name("n");
  json.Integer(-42);
  json.Name("x");
  json.Number(2.5);
  json.Name("list");
  json.BeginArray();
  json.BeginObject();
  json.EndObject();
  json.BeginArray();
  json.EndArray();
  json.String("a");
  json.Boolean(false);
  json.EndArray();
  json.Name("empty");
  json.BeginObject();
  json.EndObject();
  json.EndObject();
  EXPECT_EQ(json.Take(), R"({"succeed":true,"n":-42,"x":2.5,"list":[{},[],"a",false],"empty":{}})");
  EXPECT_EQ(json.Text(), "");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\Daten\neu)", R"("C:\\Daten\\neu")"},
      {R"(sagte "ja")", R"("sagte \"ja\"")"},
      {"Grüße/€ <b>", "\"Grüße/€ <b>\""},
      {"a\x01"
       "b\x1f"
       "c\x7f",
       "\"a\\u0001b\\u001fc\x7f\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
      {"zwei\r\nZeilen\t", "\"zwei\\u000d\\u000aZeilen\\u0009\""},
      {"", "\"\""},
  };
  for (const auto& [value, expected] : cases) {
    JsonWriter json;
    json.String(value);
    EXPECT_EQ(json.Text(), expected);
  }
  JsonWriter json;
  json.BeginObject();
  json.Name("a\"b");
  json.Integer(1);
  json.QuotedName(platform::text::JsonQuote("c\\d"));  // as the name comes, escaped once
  json.Integer(2);
  json.EndObject();
  EXPECT_EQ(json.Text(), R"({"a\"b":1,"c\\d":2})");
}

TEST(JsonWriter, RewindUndoesAnElementAndItsSeparator) {
  JsonWriter json;
  json.BeginArray();
  const JsonWriter::Mark first = json.Here();
  json.BeginObject();
  json.Name("dropped");
  json.Integer(1);
  json.EndObject();
  json.Rewind(first);
  json.BeginObject();
  json.Name("kept");
  json.Integer(2);
  json.EndObject();
  const JsonWriter::Mark second = json.Here();
  json.BeginObject();
  json.Name("inner");
  json.BeginArray();
  json.Rewind(second);
  json.String("last");
  json.EndArray();
  EXPECT_EQ(json.Text(), R"([{"kept":2},"last"])");
}

TEST(JsonWriter, WritesIntegersAndBytesAsBase64Strings) {
  JsonWriter json;
  json.BeginArray();
  json.Integer(std::numeric_limits<std::int64_t>::min());
  json.Integer(std::numeric_limits<std::int64_t>::max());
  json.Integer(0);
  json.Base64(std::string("\0\xff\x10", 3));
  json.Base64("");
  json.EndArray();
  EXPECT_EQ(json.Text(), R"([-9223372036854775808,9223372036854775807,0,"AP8Q",""])");
}

TEST(JsonWriter, ReplacesTheBeginningOfItsTextInTheRoomInFront) {
  JsonWriter json(8);
  json.BeginObject();
  json.Name("a");
  const std::size_t head = json.Text().size();
  json.Integer(1);
  json.EndObject();
  json.ReplaceFront(head, R"({"n":2,"a":)");
  EXPECT_EQ(json.Text(), R"({"n":2,"a":1})");
  platform::text::TextWithRoom text = json.TakeWithRoom();
  EXPECT_EQ(text.Text(), R"({"n":2,"a":1})");
  EXPECT_EQ(text.Start, 2u);  // the room left for what the caller puts in front
  EXPECT_EQ(json.Text(), "");

  // Beyond the room the text moves, and comes out the same.
  JsonWriter small(1);
  small.String("x");
  small.ReplaceFront(1, "[1,");
  EXPECT_EQ(small.Take(), R"([1,x")");
  EXPECT_THROW(small.ReplaceFront(1, "y"), std::logic_error);
}

TEST(JsonWriter, EndWithoutBeginIsAnError) {
  JsonWriter json;
  EXPECT_THROW(json.EndObject(), std::logic_error);
}

}  // namespace
